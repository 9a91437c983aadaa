/*
 * Console message service: each message or error goes to standard error as one UTF-8 line, flushed
 * at once. messagesFrom picks the installed service, or else one shared console instance.
 */
#include "UserMessages.h"

#include <cstdio>

namespace oc {

void ConsoleMessages::showMessage(const QString& title, const QString& text, Icon) {
    // The icon is ignored on the console.
    const QByteArray line = (title + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

short ConsoleMessages::askAboutError(const ServiceError& error, const QString& context) {
    const QString text = QStringLiteral("Error %1: %2 (origen: %3, en: %4)")
                             .arg(error.number())
                             .arg(error.description(), error.source(), context);
    const QByteArray line = (text + QLatin1Char('\n')).toUtf8();
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    // Abort makes a StepRunner askUser policy give up on the procedure.
    return AnswerAbort;
}

UserMessages& messagesFrom(const MessagesSource& source) {
    if (source)
        return source();
    // Created on first use and shared by every caller whose source is empty.
    static ConsoleMessages console;
    return console;
}

} // namespace oc
