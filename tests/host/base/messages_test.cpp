/*
 * Checks that a message is found by its whole key in either letter case, that later bars stay in
 * its text, and that an unknown key throws.
 */
#include "host/base/messages.h"

#include "platform/core/hosterror.h"

#include <gtest/gtest.h>

using namespace xpl;

TEST(MessageTable, TextIsEverythingAfterTheFirstBar)
{
    const TMessages table({QStringLiteral("ListaPreco|Lista de Preços|Não há lista."),
                           QStringLiteral("Conf|Confirma?"), QStringLiteral("Vazio|")});
    EXPECT_EQ(table.Msg(QStringLiteral("ListaPreco")), QString::fromUtf8("Lista de Preços|Não há lista."));
    EXPECT_EQ(table.Msg(QStringLiteral("conf")), QStringLiteral("Confirma?"));
    EXPECT_EQ(table.Msg(QStringLiteral("Vazio")), QString());
    // "Lista" is only the beginning of the key ListaPreco.
    EXPECT_THROW(table.Msg(QStringLiteral("Lista")), HostError);
}
