#include "ControlTools.h"

#include "ServiceError.h"

#include <QObject>
#include <QVariant>

namespace oc {

void ControlToolsImpl::HandleKeyDown(short&) {}

void ControlToolsImpl::HandleKeyPress(QObject*, short& charCode) {
    // Enter is handled as a key-down (it moves to the next field); the field never receives it.
    if (charCode == 13)
        charCode = 0;
}

int ControlToolsImpl::IndexOfField(const QString& fieldName, const QList<QObject*>& controlArray) {
    for (QObject* member : controlArray) {
        if (member && member->property("DataField").toString().compare(fieldName, Qt::CaseInsensitive) == 0)
            return member->property("Index").toInt();
    }
    throw ServiceError(ServiceError::InvalidArgument,
                       QStringLiteral("Ningún control está asociado al campo %1").arg(fieldName),
                       QStringLiteral("ControlTools.IndexOfField"));
}

} // namespace oc
