#include "ModGlobal.h"
#include "Services.h"
#include "Settings.h"
#include "StepRunner.h"
#include "TextRules.h"

namespace oc {

QString Cfg(const QString& key) {
    ModGlobal& g = modGlobal();
    Utilities& utilities = Services::utilities();
    StepRunner r(StepRunner::askUser(utilities, QStringLiteral("Cfg")));
    QString result;
    QString query;
    Recordset rs;

    const bool completed = r.run([&] {
        // 1. A blank table name means the suite's classic table, and it sticks for the rest of the run.
        if (r.test([&] { return isBlank(g.ConfigTable); }))
            r.step([&] { g.ConfigTable = QStringLiteral("TA_CONFIGURACION"); });
        // 2. The table name goes into the query text, so it must be a plain name; the key is bound.
        // Keys match in any letter case, as they always have on the suite's server databases.
        r.step([&] {
            if (!isPlainIdentifier(trimBlanks(g.ConfigTable)))
                throw ServiceError(ServiceError::InvalidArgument,
                                   QStringLiteral("'%1' no es un nombre de tabla válido").arg(g.ConfigTable),
                                   QStringLiteral("Cfg"));
            query = QStringLiteral("SELECT VALOR FROM ") + trimBlanks(g.ConfigTable) +
                    QStringLiteral(" WHERE UPPER(CLAVE) = UPPER(?)");
        });
        // 3
        r.step([&] {
            Services::dataSession().OpenRecordset(query, rs, {trimBlanks(key)}, ForwardOnlyCursor,
                                                  ReadOnlyLock, NoRecordsetOptions);
        });
        // 4
        if (r.test([&] { return !rs.BOF(); }))
            r.step([&] { result = utilities.ValueAsText(rs.Fields(QStringLiteral("Valor"))).toString(); });
        else
            r.step([&] { result = QStringLiteral(" "); });
        // 5
        r.step([&] { Services::dataSession().CloseRecordset(rs); });
    });
    // Given up: the empty text, and the recordset is released without CloseRecordset.
    return completed ? result : QString();
}

} // namespace oc
