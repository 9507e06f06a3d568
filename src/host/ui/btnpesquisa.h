#pragma once

#include "host/ui/buttonflat.h"

#include <QPointer>

namespace xpl {

// The lookup button placed beside an edit: the flat button with the hand-and-list picture.
// It follows the enabled state of its edit, so a disabled field offers no lookup.
class TBtnPesquisa : public TButtonFlat
{
    Q_OBJECT

public:
    explicit TBtnPesquisa(QWidget *parent = nullptr);

    // The edit whose value the lookup fills (not owned; nullptr detaches).
    void setAssociatedEdit(QWidget *edit);
    // The edit whose value the lookup fills, or nullptr.
    QWidget *associatedEdit() const { return mEdit.data(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> mEdit;
};

} // namespace xpl
