#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace xpl {

// A failure whose text has not been shown to the user yet. Every layer raises it with a text
// that says what failed and what to check; the boundary guard or the headless command shows it.
class HostError : public std::exception
{
public:
    explicit HostError(QString text) : mText(std::move(text)), mUtf8(mText.toUtf8()) {}
    const QString &text() const { return mText; }
    const char *what() const noexcept override { return mUtf8.constData(); }

private:
    QString mText;
    QByteArray mUtf8;
};

} // namespace xpl
