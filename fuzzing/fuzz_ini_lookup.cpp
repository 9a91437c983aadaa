// INI files are edited by hand on every workstation: any bytes must read without a crash.
// Input: the section, a 0x1F byte, the key, a 0x1F byte, then the file's content.

#include "FuzzSupport.h"

#include "IniFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ocfuzz::setUp();
    return 0;
}

namespace {

// A name that a well-formed line "[section]" or "key=value" can carry and find again.
bool writable(const QString& name, const QString& forbidden) {
    const QString t = name.trimmed();
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'['))
        return false;
    for (QChar c : name)
        if (forbidden.contains(c) || c == u'\n' || c == u'\r')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QList<QByteArray> parts = ocfuzz::split(ocfuzz::view(data, size), '\x1f');
    if (parts.size() < 3)
        return 0;
    // Names are read the way the file's own lines are.
    const QString section = oc::IniFileImpl::decodeLine(parts[0]);
    const QString key = oc::IniFileImpl::decodeLine(parts[1]);
    const QByteArray content = parts.mid(2).join('\x1f');

    const std::optional<QString> found = oc::IniFileImpl::lookup(content, section, key);
    if (found) {
        OC_FUZZ_CHECK(*found == found->trimmed(), *found);
        OC_FUZZ_CHECK(!found->contains(u'\n'), *found);
    }

    // The first occurrence counts: whatever follows on later lines cannot change a value found, and
    // a line written for the key is found when nothing earlier holds it.
    if (writable(section, QStringLiteral("]")) && writable(key, QStringLiteral("="))) {
        const QByteArray extended = content + "\n[" + parts[0] + "]\n" + parts[1] + "=written\n";
        const std::optional<QString> again = oc::IniFileImpl::lookup(extended, section, key);
        OC_FUZZ_CHECK(again.has_value(), section + u'/' + key);
        if (found)
            OC_FUZZ_CHECK(*again == *found, *again + QStringLiteral(" instead of ") + *found);
        else
            OC_FUZZ_CHECK(*again == QStringLiteral("written"), *again);
    }
    return 0;
}
