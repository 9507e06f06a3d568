// The host lookup PesquisaLista: what the dialog is asked to show and what the selection holds
// afterwards.
#include "engine/selection/pesquisalista.h"

#include "platform/core/hosterror.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datapacketwriter.h"
#include "support/scripteddialogs.h"

#include <deque>
#include <gtest/gtest.h>

using namespace xpl;
using xpl::test::ScriptedDialogs;

namespace {

// An omitted label stays empty, and that matters: PesquisaLista leaves unlabelled fields out of
// the columns it offers, as IDMARCADO shows.
FieldDef text(const char *name, int size, const char *label = "", int width = 0)
{
    FieldDef field;
    field.name = QString::fromUtf8(name);
    field.size = size;
    field.displayLabel = QString::fromUtf8(label);
    field.displayWidth = width;
    return field;
}

// A price-list-like data set: a marker without a label, a key and a description.
void loadRows(ClientDataSet &set, const std::vector<std::pair<const char *, const char *>> &rows)
{
    // The position in this list is the index used by setString below: 0 for the marker, 1 for the
    // key, 2 for the description. A field inserted in the middle would shift the values.
    const QList<FieldDef> fields{text("IDMARCADO", 1), text("NRSEQPRELIST", 10, "Nº da Lista", 13),
                                 text("DSPREVLIST", 50, "Observação")};
    set.setDeclaredFields(fields);
    ByteArraySink sink;
    DataPacketWriter writer(sink);
    writer.begin(fields);
    for (const auto &[key, description] : rows) {
        writer.beginRow();
        writer.setString(0, QStringView(u"N"));
        writer.setString(1, QString::fromUtf8(key));
        writer.setString(2, QString::fromUtf8(description));
        writer.endRow();
    }
    // The packet has to be ended before the sink's bytes are read. With no rows it still carries
    // the field list, which the test of the empty data set uses.
    writer.end();
    set.loadFromPacket(sink.data());
}

// Only the first bar separates the title from the text for an empty list. The second one belongs
// to the text, so that splitting at every bar would show up.
const QString caption = QString::fromUtf8("Lista de Preços|Não há lista | gerada.");

} // namespace

TEST(PesquisaLista, AsksForLabelledColumnsAndRowsUnderTheCaption)
{
    // The object is not passed to PesquisaLista, yet it receives the lookup, so it must be alive
    // before the call. It records each request and answers from its queue of picks.
    ScriptedDialogs dialogs;
    ClientDataSet set(QStringLiteral("cdsPesqLista"));
    loadRows(set, {{"1", "Mercearia"}, {"8", "Natal"}, {"10", "Frios"}});
    DataSource source(&set);
    // The key 99 has no row in the data set. It is still handed to the dialog as preselected, so
    // the keys are taken from the string without being matched against the rows.
    QString selection = QStringLiteral("'8','99'");
    dialogs.picks.push_back(QStringList{QStringLiteral("1"), QStringLiteral("10")});

    // The key field is given in lower case while the data set declares NRSEQPRELIST, which shows
    // that the name is matched regardless of case.
    PesquisaLista(source, QStringLiteral("nrseqprelist"), caption, false, selection);

    ASSERT_EQ(dialogs.lookups.size(), 1u);
    const LookupRequest &request = dialogs.lookups.front();
    EXPECT_EQ(request.title, QString::fromUtf8("Lista de Preços"));
    EXPECT_EQ(request.emptyText, QString::fromUtf8("Não há lista | gerada."));
    ASSERT_EQ(request.columns.size(), 2u); // the unlabelled marker is not shown
    EXPECT_EQ(request.columns[0].field, QStringLiteral("NRSEQPRELIST"));
    EXPECT_EQ(request.columns[0].label, QString::fromUtf8("Nº da Lista"));
    EXPECT_EQ(request.columns[0].displayWidth, 13);
    EXPECT_EQ(request.columns[1].label, QString::fromUtf8("Observação"));
    // The index counts the columns shown, not the fields of the data set: the key is field 1
    // there, but becomes column 0 once the marker is dropped.
    EXPECT_EQ(request.keyColumn, 0);
    ASSERT_EQ(request.rows.size(), 3u);
    EXPECT_EQ(request.rows[2], (QStringList{QStringLiteral("10"), QStringLiteral("Frios")}));
    EXPECT_EQ(request.preselectedKeys, (QStringList{QStringLiteral("8"), QStringLiteral("99")}));
    // The picks replace the earlier selection rather than joining it: '8' and '99' are gone, and
    // the new keys are quoted and separated by commas.
    EXPECT_EQ(selection, QStringLiteral("'1','10'"));
    EXPECT_FALSE(set.eof()); // left on the first record
    EXPECT_EQ(set.fieldAsString(QStringLiteral("NRSEQPRELIST")), QStringLiteral("1"));
}

TEST(PesquisaLista, CancelKeepsTheSelectionAndAnEmptyPickEmptiesIt)
{
    struct Case
    {
        const char *name;
        // An empty optional means the dialog was cancelled and the selection stays. An empty list
        // means it was confirmed with nothing marked, and the selection becomes empty.
        std::optional<QStringList> pick;
        QString before;
        QString after;
    };
    const Case cases[] = {
        {"cancel", std::nullopt, QStringLiteral("'8'"), QStringLiteral("'8'")},
        {"nothing marked", QStringList{}, QStringLiteral("'8'"), QString()},
        {"all marker is no preselection", QStringList{QStringLiteral("8")}, QStringLiteral("T"),
         QStringLiteral("'8'")},
    };
    for (const Case &c : cases) {
        ScriptedDialogs dialogs;
        ClientDataSet set(QStringLiteral("cdsPesqLista"));
        loadRows(set, {{"8", "Natal"}});
        DataSource source(&set);
        QString selection = c.before;
        dialogs.picks.push_back(c.pick);
        PesquisaLista(source, QStringLiteral("NRSEQPRELIST"), caption, false, selection);
        EXPECT_EQ(selection, c.after) << c.name;
        // The bare T has no quotes and is not a key, so it must not reach the dialog as a
        // preselected row.
        if (c.before == QLatin1String("T")) {
            EXPECT_TRUE(dialogs.lookups.front().preselectedKeys.isEmpty()) << c.name;
        }
    }
}

TEST(PesquisaLista, EmptyDataSetStillOpensTheLookupWithItsEmptyText)
{
    ScriptedDialogs dialogs;
    ClientDataSet set(QStringLiteral("cdsPesqLista"));
    // No rows, but the fields are declared all the same, so the key column can be found and the
    // dialog opens.
    loadRows(set, {});
    DataSource source(&set);
    QString selection;
    PesquisaLista(source, QStringLiteral("NRSEQPRELIST"), caption, false, selection);
    ASSERT_EQ(dialogs.lookups.size(), 1u);
    EXPECT_TRUE(dialogs.lookups.front().rows.empty());
    EXPECT_EQ(dialogs.lookups.front().emptyText, QString::fromUtf8("Não há lista | gerada."));
}

TEST(PesquisaLista, MissingDataSetOrKeyFieldFailsWithoutADialog)
{
    ScriptedDialogs dialogs;
    ClientDataSet set(QStringLiteral("cdsPesqLista"));
    loadRows(set, {{"8", "Natal"}});
    DataSource withSet(&set);
    DataSource withoutSet;
    QString selection = QStringLiteral("'8'");
    // Both calls fail before the dialog opens and before the selection is touched: the first
    // because the data set has no such field, the second because the source has no data set.
    EXPECT_THROW(PesquisaLista(withSet, QStringLiteral("CDREGIAO"), caption, false, selection), HostError);
    EXPECT_THROW(PesquisaLista(withoutSet, QStringLiteral("NRSEQPRELIST"), caption, false, selection),
                 HostError);
    EXPECT_TRUE(dialogs.lookups.empty());
    EXPECT_EQ(selection, QStringLiteral("'8'"));
}
