// The launch string comes from whoever starts the program: any text must cut into eight values
// without a crash, and every value must keep the shape the cutting rule promises.

#include "FuzzSupport.h"

#include "LaunchParameters.h"
#include "StepRunner.h"

#include <limits>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ocfuzz::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An input that starts with 0xFF stands for its rest after 32,760 filler characters, so keys and
    // semicolons beyond the 16-bit positions are reached without inputs that large.
    QString launch = QString::fromUtf8(ocfuzz::view(data, size));
    if (size > 0 && data[0] == 0xFF)
        launch = QString(32760, u'-') + QString::fromUtf8(ocfuzz::view(data + 1, size - 1));

    oc::LaunchValues values;
    oc::StepRunner runner(oc::StepRunner::skipInvalidArgument());
    const bool completed = oc::cutLaunchValues(runner, launch, values);

    // Positions are 16-bit: only a string longer than that can overflow and stop the cutting.
    OC_FUZZ_CHECK(completed || launch.size() > std::numeric_limits<qint16>::max(),
                  QStringLiteral("gave up on a string of %1 characters").arg(launch.size()));

    const QString* cut[8] = {&values.extraParameter, &values.menu,        &values.server,
                             &values.database,       &values.user,        &values.password,
                             &values.loggedUser,     &values.cashRegister};
    for (int i = 0; i < 8; ++i) {
        const QString& v = *cut[i];
        const QString key = QString::fromLatin1(oc::LaunchKeys[i]);
        OC_FUZZ_CHECK(!v.contains(u';') && !v.contains(u'='), key + QStringLiteral(" -> ") + v);
        OC_FUZZ_CHECK(!v.startsWith(u' ') && !v.endsWith(u' '), key + QStringLiteral(" -> '") + v + u'\'');
        // A value is a piece of the string that follows its key.
        OC_FUZZ_CHECK(v.isEmpty() || launch.contains(key, Qt::CaseInsensitive), key);
        OC_FUZZ_CHECK(v.size() <= launch.size(), key);
    }
    return 0;
}
