#include "ReportFileResolution.h"

#include "Services.h"
#include "StepRunner.h"
#include "TextRules.h"

#include <QDir>
#include <QFileInfo>

namespace oc {

namespace {

// "Invalid use of Null": a NULL where a text is needed, as the suite has always numbered it.
constexpr int kInvalidUseOfNull = 94;

// Report names match in any letter case, like every text comparison of the program.
const QString kReportQuery = QStringLiteral("SELECT * FROM TA_REPORTES WHERE UPPER(NOMBRE) = UPPER(?)");
// And so do voucher-type codes: the suite stores them as typed ('rp_oc_fccore' for RP_OC_FCCore).
const QString kVoucherSystemQuery =
    QStringLiteral("SELECT SISTEMA FROM V_TA_CPTE WHERE UPPER(Codigo) = UPPER(?)");

bool isVisibleRegularFile(const QFileInfo& info) {
    return info.isFile() && !info.isHidden();
}

// The path of the report file that exists at `path`, the empty text when there is none. Only a
// visible regular file counts; nothing in the path is a wildcard. Report administrators type names
// in any letter case, so the file name part is matched without regard to it, and the path returned
// is the one on disk.
QString existingFile(const QString& path) {
    if (path.isEmpty())
        return {};
    if (path.contains(QChar(0)))
        throw ServiceError(ServiceError::BadFileName,
                           QStringLiteral("Nombre de archivo incorrecto: %1")
                               .arg(QString(path).replace(QChar(0), QLatin1Char('?'))),
                           QStringLiteral("NombreReporte"));
    if (isVisibleRegularFile(QFileInfo(path)))
        return path;

    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    const QString folderPart = slash < 0 ? QString() : path.left(slash + 1);
    const QDir folder(folderPart.isEmpty() ? QStringLiteral(".") : folderPart);
    const QStringList entries = folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (sameText(entry, name) && isVisibleRegularFile(QFileInfo(folder, entry)))
            return folderPart + entry;
    }
    return {};
}

bool fileExists(const QString& path) {
    return !existingFile(path).isEmpty();
}

} // namespace

QString NombreReporte(QString& reportName, const QString& stationKey) {
    Utilities& utilities = Services::utilities();
    DataSession& session = Services::dataSession();
    StepRunner r(StepRunner::askUser(utilities, QStringLiteral("NombreReporte$")));
    const auto programFolder = [&] { return utilities.AsFolderPath(Services::programFolder()); };

    const QString givenName = reportName;
    QString result;
    Recordset rs;

    // The last resort when the report's own file is missing: a file named after the voucher
    // type of names shaped AB-C or ABC-D, or the purchases file for a voucher type of the purchases
    // system.
    const auto lastResort = [&] {
        qsizetype prefixLength = 0;
        if (givenName.size() == 4 && givenName.at(2) == QLatin1Char('-'))
            prefixLength = 2;
        else if (givenName.size() == 5 && givenName.at(3) == QLatin1Char('-'))
            prefixLength = 3;
        if (prefixLength > 0) {
            r.step([&] { result = programFolder() + givenName.left(prefixLength) + QStringLiteral(".RPT"); });
            if (r.test([&] { return !fileExists(result); }))
                r.step([&] { result.clear(); });
            return;
        }
        QVariant system;
        r.step([&] {
            Recordset voucher;
            session.OpenRecordset(kVoucherSystemQuery, voucher, {givenName}, 0, 1, -1);
            system = voucher.BOF() ? QVariant() : voucher.Fields(QStringLiteral("SISTEMA"));
            voucher.Close();
        });
        const bool purchases = !system.isNull() && sameText(system.toString(), QStringLiteral("Compras"));
        if (purchases)
            r.step([&] { result = programFolder() + QStringLiteral("CpteCompras.RPT"); });
        else
            r.step([&] { result.clear(); });
    };

    // The report's own file in the program folder, or the last resort when it is missing.
    const auto ownFile = [&] {
        r.step([&] { result = programFolder() + givenName + QStringLiteral(".rpt"); });
        if (r.test([&] { return !fileExists(result); }))
            lastResort();
    };

    // The file registered on the row found; an empty registration means the report's own file.
    const auto fromRow = [&] {
        r.step([&] {
            const QVariant archivo = rs.Fields(QStringLiteral("Archivo"));
            if (archivo.isNull())
                throw ServiceError(kInvalidUseOfNull,
                                   QStringLiteral("Uso no válido de Null (Archivo de %1)").arg(givenName),
                                   QStringLiteral("NombreReporte"));
            result = archivo.toString();
        });
        if (r.test([&] { return result.isEmpty(); }))
            ownFile();
    };

    // When the user gives up, the result is whatever it held at that moment, without the checks
    // that follow.
    r.run([&] {
        // Without a station key the station's own registration of the report is looked up first.
        if (r.test([&] { return isBlank(stationKey); }))
            r.step([&] {
                Workstation& workstation = Services::workstation();
                const QString primary = workstation.PrimaryName();
                const QString secondary = workstation.SecondaryName();
                reportName = primary + QLatin1Char('|') + secondary + QLatin1Char('|') + reportName;
            });

        // The name is a bound value: whatever it holds, it is only ever a name to look up.
        r.step([&] { session.OpenRecordset(kReportQuery, rs, {trimBlanks(reportName)}, 0, 1, -1); });
        if (r.test([&] { return !rs.BOF(); })) {
            fromRow();
        } else {
            // Nothing for the station: the same recordset, opened anew on the plain name.
            r.step([&] { session.OpenRecordset(kReportQuery, rs, {trimBlanks(givenName)}, 0, 1, -1); });
            if (r.test([&] { return !rs.BOF(); }))
                fromRow();
            else
                ownFile();
        }

        // A registered name without the extension is a file in the program folder.
        r.step([&] {
            if (!trimBlanks(result).endsWith(QStringLiteral(".RPT"), Qt::CaseInsensitive))
                result = programFolder() + result + QStringLiteral(".rpt");
        });

        // The user is told when no file is there; the path is returned all the same.
        QString onDisk;
        if (r.test([&] {
                onDisk = existingFile(result);
                return onDisk.isEmpty();
            }))
            r.step([&] {
                Services::messages().showMessage(
                    QStringLiteral("Aviso al Operador"),
                    QStringLiteral("No se encuentra el Archivo ") + result +
                        QStringLiteral(" por favor verifique la configuración de Reportes"),
                    UserMessages::Icon::Critical);
            });
        else
            result = onDisk;

        r.step([&] { rs.Close(); });
    });
    return result;
}

} // namespace oc
