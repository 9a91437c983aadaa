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

// One resolution of a report name. Its steps share the step runner, so the user may give up at any
// of them, and the path found so far, which is what the resolution returns when the user gives up.
class ReportFileSearch {
public:
    explicit ReportFileSearch(const QString& givenName)
        : m_utilities(Services::utilities()), m_session(Services::dataSession()),
          m_runner(StepRunner::askUser(m_utilities, QStringLiteral("NombreReporte$"))),
          m_givenName(givenName) {}

    QString resolve(QString& reportName, const QString& stationKey) {
        m_runner.run([&] {
            findRegisteredFile(reportName, stationKey);
            completeFolderAndExtension();
            checkOnDisk();
            m_runner.step([&] { m_rows.Close(); });
        });
        return m_result;
    }

private:
    QString programFolder() const { return m_utilities.AsFolderPath(Services::programFolder()); }

    void findRegisteredFile(QString& reportName, const QString& stationKey) {
        // Without a station key the station's own registration of the report is looked up first.
        if (m_runner.test([&] { return isBlank(stationKey); }))
            m_runner.step([&] {
                Workstation& workstation = Services::workstation();
                const QString primary = workstation.PrimaryName();
                const QString secondary = workstation.SecondaryName();
                reportName = primary + QLatin1Char('|') + secondary + QLatin1Char('|') + reportName;
            });

        // The name is a bound value: whatever it holds, it is only ever a name to look up.
        m_runner.step([&] {
            m_session.OpenRecordset(kReportQuery, m_rows, {trimBlanks(reportName)}, ForwardOnlyCursor,
                                    ReadOnlyLock, NoRecordsetOptions);
        });
        if (m_runner.test([&] { return !m_rows.BOF(); })) {
            fromRow();
            return;
        }
        // Nothing for the station: the same recordset, opened anew on the plain name.
        m_runner.step([&] {
            m_session.OpenRecordset(kReportQuery, m_rows, {trimBlanks(m_givenName)}, ForwardOnlyCursor,
                                    ReadOnlyLock, NoRecordsetOptions);
        });
        if (m_runner.test([&] { return !m_rows.BOF(); }))
            fromRow();
        else
            ownFile();
    }

    // The file registered on the row found; an empty registration means the report's own file.
    void fromRow() {
        m_runner.step([&] {
            const QVariant archivo = m_rows.Fields(QStringLiteral("Archivo"));
            if (archivo.isNull())
                throw ServiceError(kInvalidUseOfNull,
                                   QStringLiteral("Uso no válido de Null (Archivo de %1)").arg(m_givenName),
                                   QStringLiteral("NombreReporte"));
            m_result = archivo.toString();
        });
        if (m_runner.test([&] { return m_result.isEmpty(); }))
            ownFile();
    }

    // The report's own file in the program folder, or the last resort when it is missing.
    void ownFile() {
        m_runner.step([&] { m_result = programFolder() + m_givenName + QStringLiteral(".rpt"); });
        if (m_runner.test([&] { return !fileExists(m_result); }))
            lastResort();
    }

    // The last resort when the report's own file is missing: a file named after the voucher type of
    // names shaped AB-C or ABC-D, or the purchases file for a voucher type of the purchases system.
    void lastResort() {
        qsizetype prefixLength = 0;
        if (m_givenName.size() == 4 && m_givenName.at(2) == QLatin1Char('-'))
            prefixLength = 2;
        else if (m_givenName.size() == 5 && m_givenName.at(3) == QLatin1Char('-'))
            prefixLength = 3;
        if (prefixLength > 0)
            voucherTypeFile(prefixLength);
        else
            purchasesFile();
    }

    void voucherTypeFile(qsizetype prefixLength) {
        m_runner.step(
            [&] { m_result = programFolder() + m_givenName.left(prefixLength) + QStringLiteral(".RPT"); });
        if (m_runner.test([&] { return !fileExists(m_result); }))
            m_runner.step([&] { m_result.clear(); });
    }

    void purchasesFile() {
        QVariant system;
        m_runner.step([&] {
            Recordset voucher;
            m_session.OpenRecordset(kVoucherSystemQuery, voucher, {m_givenName}, ForwardOnlyCursor,
                                    ReadOnlyLock, NoRecordsetOptions);
            system = voucher.BOF() ? QVariant() : voucher.Fields(QStringLiteral("SISTEMA"));
            voucher.Close();
        });
        const bool purchases = !system.isNull() && sameText(system.toString(), QStringLiteral("Compras"));
        if (purchases)
            m_runner.step([&] { m_result = programFolder() + QStringLiteral("CpteCompras.RPT"); });
        else
            m_runner.step([&] { m_result.clear(); });
    }

    // A registered name without the extension is a file in the program folder.
    void completeFolderAndExtension() {
        m_runner.step([&] {
            if (!trimBlanks(m_result).endsWith(QStringLiteral(".RPT"), Qt::CaseInsensitive))
                m_result = programFolder() + m_result + QStringLiteral(".rpt");
        });
    }

    // The user is told when no file is there; the path is returned all the same.
    void checkOnDisk() {
        QString onDisk;
        if (m_runner.test([&] {
                onDisk = existingFile(m_result);
                return onDisk.isEmpty();
            }))
            m_runner.step([&] {
                Services::messages().showMessage(
                    QStringLiteral("Aviso al Operador"),
                    QStringLiteral("No se encuentra el Archivo ") + m_result +
                        QStringLiteral(" por favor verifique la configuración de Reportes"),
                    UserMessages::Icon::Critical);
            });
        else
            m_result = onDisk;
    }

    Utilities& m_utilities;
    DataSession& m_session;
    StepRunner m_runner;
    const QString m_givenName;
    QString m_result;
    Recordset m_rows;
};

} // namespace

QString NombreReporte(QString& reportName, const QString& stationKey) {
    return ReportFileSearch(reportName).resolve(reportName, stationKey);
}

} // namespace oc
