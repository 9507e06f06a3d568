#pragma once

#include <QStringList>

namespace xpl {

// The 31 entries of the screen's message table, each "key|text", in their stored order.
QStringList exportaListaPrMessages();

} // namespace xpl
