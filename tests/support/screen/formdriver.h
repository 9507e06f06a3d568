#pragma once

// Small steps for driving the real screen in tests: an active window so that focus is real,
// focus moves, typing and reading the company database the server writes.

#include "platform/sql/databaselease.h"
#include "screen/exportalistapr.h"
#include "support/exportdialogs.h"
#include "support/screen/screenfixture.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QProgressBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QVariant>

namespace xpl::test {

// Opens the screen and makes it the active window, so focus and exits happen as for a user.
inline TfrmExportaListaPr *openActive(ScreenFixture &fixture)
{
    TfrmExportaListaPr *screen = fixture.open();
    if (!screen)
        return nullptr;
    screen->show();
    screen->activateWindow();
    if (!QTest::qWaitForWindowActive(screen))
        return nullptr;
    return screen;
}

// Moves the focus as the Tab key does; leaving a field runs its exit handler.
inline void focusOn(QWidget *widget)
{
    widget->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
}

// Replaces the text of a focused line edit by typing, as a user does.
inline void typeInto(QLineEdit *edit, const QString &text)
{
    focusOn(edit);
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

// The form's progress bar and wait panel, for ScreenStateDialogs::snapshot.
inline std::function<ScreenSnapshot()> formSnapshot(const TfrmExportaListaPr *screen)
{
    return [screen] {
        return ScreenSnapshot{screen->pgbProgresso->value(), screen->pgbProgresso->maximum(),
                              screen->panEspera->isVisible()};
    };
}

// One value of the company database (the file the server and the screen share).
inline QVariant scalar(const QString &sql)
{
    DatabaseLease lease{QString()}; // the host opens its connection per use
    QSqlQuery query(lease.database());
    if (!query.exec(sql) || !query.next())
        return {};
    return query.value(0);
}

} // namespace xpl::test
