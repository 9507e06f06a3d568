#include "appserver/rdmexportalistapr.h"

#include "appserver/boundquery.h"

#include "appserver/listapreco.h"
#include "appserver/priceselection.h"
#include "appserver/regionalpackage.h"
#include "platform/core/hosterror.h"
#include "platform/dataset/datapacketwriter.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace xpl {

namespace {

constexpr int programCodeWidth = 8;
constexpr int folderWidth = 100;

// A data packet collected in memory, handed to the reply without another copy.
class PacketBuilder
{
public:
    explicit PacketBuilder(const QList<FieldDef> &fields) : mWriter(mSink), mFields(fields)
    {
        mWriter.begin(fields);
    }
    DataPacketWriter &writer() { return mWriter; }
    // A string field from a column, cut to the field's width; NULL stays null.
    void setText(int index, const QVariant &value)
    {
        if (value.isNull())
            return;
        const int width = mFields[index].size;
        const QString text = value.toString();
        mWriter.setString(index, width > 0 ? QStringView(text).left(width) : QStringView(text));
    }
    CallResult finish()
    {
        mWriter.end();
        return CallResult::packet(std::move(mSink.data()));
    }

private:
    ByteArraySink mSink;
    DataPacketWriter mWriter;
    QList<FieldDef> mFields;
};

// A DATE or TIMESTAMP column as a wall-clock date-time: SQLite hands back the stored text
// ("YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS"), PostgreSQL a QDate or QDateTime. Built in UTC so no
// local daylight-saving gap can shift it. Invalid for NULL or unreadable text.
QDateTime wallClock(const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime local = value.toDateTime();
        return QDateTime(local.date(), local.time(), Qt::UTC);
    }
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0), Qt::UTC);
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    if (!date.isValid())
        return {};
    QTime time(0, 0);
    if (text.size() > 10) {
        QString rest = text.mid(11).left(8);
        time = QTime::fromString(rest, QStringLiteral("HH:mm:ss"));
        if (!time.isValid())
            time = QTime::fromString(rest.left(5), QStringLiteral("HH:mm"));
        if (!time.isValid())
            return {};
    }
    return QDateTime(date, time, Qt::UTC);
}

// GetParamGeral(s): packet IDSISDOS, the whole value of the first PARAMGERAL row.
CallResult getParamGeral(CallContext &context, QList<wire::Arg> &)
{
    QSqlQuery query =
        prepare(context.database(), QStringLiteral("SELECT IDSISDOS FROM PARAMGERAL ORDER BY CDEMPRESA"));
    exec(query);
    // The value goes out whole: the client tells the modes apart by the exact text, so "33" or
    // "3 " must not arrive as "3". The field is as wide as the value (at least 1).
    const bool found = next(query);
    const QVariant value = found ? query.value(0) : QVariant();
    const int width = std::max<int>(1, int(value.toString().size()));
    PacketBuilder packet({packetField("IDSISDOS", FieldType::String, width)});
    if (found) {
        packet.writer().beginRow();
        packet.setText(0, value);
        packet.writer().endRow();
    }
    return packet.finish();
}

// GetDiretorios(s code): packet CDPROGRAMA string 8, DSDIRETORIO string 100; an empty code lists
// every screen's folder.
CallResult getDiretorios(CallContext &context, QList<wire::Arg> &args)
{
    const QString code = args[0].text;
    QSqlQuery query = prepare(
        context.database(),
        code.isEmpty() ? QStringLiteral("SELECT CDPROGRAMA, DSDIRETORIO FROM DIRETORIO ORDER BY CDPROGRAMA")
                       : QStringLiteral("SELECT CDPROGRAMA, DSDIRETORIO FROM DIRETORIO "
                                        "WHERE CDPROGRAMA = ? ORDER BY CDPROGRAMA"));
    if (!code.isEmpty())
        query.addBindValue(code);
    exec(query);
    PacketBuilder packet({packetField("CDPROGRAMA", FieldType::String, programCodeWidth),
                          packetField("DSDIRETORIO", FieldType::String, folderWidth)});
    while (next(query)) {
        packet.writer().beginRow();
        packet.setText(0, query.value(0));
        packet.setText(1, query.value(1));
        packet.writer().endRow();
    }
    return packet.finish();
}

// SetDiretorio(s code, s folder): stores the folder (cut to 100 characters).
CallResult setDiretorio(CallContext &context, QList<wire::Arg> &args)
{
    const QString code = args[0].text;
    if (code.isEmpty() || code.size() > programCodeWidth)
        throw HostError(QStringLiteral("Método SetDiretorio: o código do programa \"%1\" deve ter de 1 a %2 "
                                       "caracteres.")
                            .arg(code.left(40))
                            .arg(programCodeWidth));
    // One statement, so concurrent calls for the same screen cannot collide on the key.
    QSqlQuery query = prepare(context.database(),
                              QStringLiteral("INSERT INTO DIRETORIO (CDPROGRAMA, DSDIRETORIO) VALUES (?, ?) "
                                             "ON CONFLICT (CDPROGRAMA) DO UPDATE SET DSDIRETORIO = "
                                             "EXCLUDED.DSDIRETORIO"));
    query.addBindValue(code);
    query.addBindValue(args[1].text.left(folderWidth));
    exec(query);
    return CallResult::none();
}

// A (list, flag) argument pair of GetPesqLista: the flag "T" selects every key whatever the list
// holds.
QString selectionText(const QString &list, const QString &flag)
{
    return flag.trimmed() == QLatin1String("T") ? QStringLiteral("T") : list;
}

// GetPesqLista(ref s regions, ref s regionFlag, d initial, d final, ref s buyers, ref s buyerFlag):
// the price lists of the period for the selected regions and buyers, IDMARCADO "N" on each.
CallResult getPesqLista(CallContext &context, QList<wire::Arg> &args)
{
    const QString regions = selectionText(args[0].text, args[1].text);
    const PriceSelection selection = PriceSelection::read(QStringLiteral("Método %1: ").arg(context.method()),
                                                          &regions, selectionText(args[4].text, args[5].text),
                                                          QString(), args[2].date, args[3].date);

    PacketBuilder packet(
        {packetField("IDMARCADO", FieldType::String, 1), packetField("NRSEQPRELIST", FieldType::String, 10),
         packetField("DSPREVLIST", FieldType::String, 50), packetField("DTINIVALLIST", FieldType::DateTime),
         packetField("DTFINVALLIST", FieldType::DateTime), packetField("DTCOMPPREV", FieldType::DateTime),
         packetField("CDOPERADOR", FieldType::String, 12), packetField("NMOPERADOR", FieldType::String, 40)});
    if (selection.selectsNothing())
        return packet.finish(); // nothing selected: no list matches

    // The lists the export would take: the same period rule (a region's own validity when it
    // has one) and filters. A list without any region is offered by its own period when every
    // region is selected.
    const QString sql =
        QStringLiteral("SELECT DISTINCT P.NRSEQPRELIST, P.DSPREVLIST, P.DTINIVALLIST, P.DTFINVALLIST, "
                       "P.DTCOMPPREV, P.CDOPERADOR, O.NMOPERADOR FROM PRELISTA P "
                       "LEFT JOIN PRELISTAREGIAO R ON R.NRSEQPRELIST = P.NRSEQPRELIST "
                       "LEFT JOIN OPERADOR O ON O.CDOPERADOR = P.CDOPERADOR WHERE 1 = 1") +
        selection.conditions() + QStringLiteral(" ORDER BY P.NRSEQPRELIST");
    QSqlQuery query = prepare(context.database(), sql);
    selection.bind(query);
    exec(query);

    DataPacketWriter &writer = packet.writer();
    while (next(query)) {
        writer.beginRow();
        writer.setString(0, QStringView(u"N"));
        packet.setText(1, query.value(0));
        packet.setText(2, query.value(1));
        writer.setDateTime(3, wallClock(query.value(2)));
        writer.setDateTime(4, wallClock(query.value(3)));
        writer.setDateTime(5, wallClock(query.value(4)));
        packet.setText(6, query.value(5));
        packet.setText(7, query.value(6));
        writer.endRow();
    }
    return packet.finish();
}

} // namespace

RdmExportaListaPr::RdmExportaListaPr() : RemoteModule(QLatin1String(calls::exportModule))
{
    addMethod(calls::GetParamGeral, getParamGeral);
    addMethod(calls::GetDiretorios, getDiretorios);
    // Reading is open to every signed-in user; writing a folder and exporting need the export right.
    addMethod(calls::SetDiretorio, setDiretorio, Access::Export);
    addMethod(calls::GetPesqLista, getPesqLista);
    addMethod(calls::GetListaPreco, getListaPreco, Access::Export);
    addMethod(calls::PreparaExporListPrGR, preparaExporListPrGR, Access::Export);
    addMethod(calls::CompactaExpListaPr, compactaExpListaPr, Access::Export);
    addMethod(calls::FinalizaExpListaPr, finalizaExpListaPr, Access::Export);
}

} // namespace xpl
