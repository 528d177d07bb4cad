// libFuzzer target: arbitrary bytes as the settings file. Reading must never crash, a rewrite must
// read back as itself, and every setting read must lie in its range. Built with clang and
// -fsanitize=fuzzer,address,undefined, linked with the settings library.
#include "IniFile.h"
#include "ProgramSettings.h"

#include <cstdint>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;
using namespace settings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const IniFile file = IniFile::Parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QByteArray written = file.ToBytes();
    if (IniFile::Parse(written).ToBytes() != written)
        std::abort();

    SettingsDefaults defaults;
    defaults.Current = WindowPlacement{0, 1, -1, -1, 0, 0, 640, 480, 0};
    defaults.Screen = QRect(0, 0, 1920, 1080);
    defaults.Screens = {QRect(0, 0, 1920, 1080), QRect(1920, -200, 1280, 1024)};
    defaults.maglogURL = u"http://maglog.example.jp/********/"_s;
    defaults.PictureFolder = u"/home/user/Pictures/"_s;
    const ProgramSettings settings = ReadProgramSettings(file, defaults);
    const WindowPlacement& placement = settings.Placement;
    if (placement.Flags < 0 || placement.ShowCmd < 0 || placement.State < 0 || placement.State > 2 ||
        placement.Right <= placement.Left || placement.Bottom <= placement.Top)
        std::abort();
    if (IniFile::Trimmed(settings.Options.maglogURL).isEmpty())
        std::abort();

    IniFile again = file;
    WriteProgramSettings(again, {u"perunoa"_s, u"/opt/perunoa/"_s, u"V2.0"_s}, settings);
    const ProgramSettings reread = ReadProgramSettings(IniFile::Parse(again.ToBytes()), defaults);
    if (settings.Options.SaveStatus && !(reread.Placement == settings.Placement))
        std::abort();
    return 0;
}
