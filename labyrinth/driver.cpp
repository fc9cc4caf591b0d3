// The program: command line, the phases of the test in their fixed order, and the results
// line appended to "results.lab" by my_exit.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/pak.h"
#include "labyrinth/drawing.h"
#include "labyrinth/observer.h"
#include "labyrinth/pages.h"
#include "labyrinth/recall.h"
#include "labyrinth/run.h"
#include "labyrinth/texts.h"
#include "labyrinth_display/ega_primitives.h"
#include "pc/bios.h"
#include "pc/crt.h"
#include "pc/dos.h"

namespace labyrinth {

LabgoState labgo;
Observer* observer = nullptr;

namespace ld = labyrinth_display;

namespace {

constexpr int16_t kMinLevel = 1;
constexpr int16_t kMaxLevel = 17;
constexpr int16_t kLevelToSize = 3;

constexpr const char* kSoundTooLarge = "too large for the memory left";

// The results line: the name right-aligned in 30 columns, the three counts, the time of
// day with hundredths and the date.
constexpr const char* kResultsFormat =
    "%30s   %4d  %4d  %4d  %2.2d:%2.2d.%2.2d.%2.2d  %2.2d.%2.2d.%4d\n";

constexpr const char* kUsage =
    "usage: labyrinth LEVEL NAME (LEVEL 1 to 17: a square of LEVEL+3 rooms a side; "
    "underscores in NAME stand for blanks)";

// What an archive error number means for the operator.
const char* archive_error_text(int16_t error) {
    switch (error) {
        case archive::kPakErrMemory:
            return "not enough memory";
        case archive::kPakErrNotFound:
            return "no such member";
        case archive::kPakErrSeek:
        case archive::kPakErrShortRead:
        case archive::kPakErrDirectory:
            return "the archive is cut short or damaged";
        case archive::kPakErrMethod:
            return "stored by an unknown method";
        case archive::kPakErrTree:
        case archive::kPakErrInsideByte:
            return "damaged compressed data";
        case archive::kPakErrPassword:
            return "encrypted with another password";
        case archive::kPakErrCrc:
            return "damaged (CRC-32 does not match)";
        case archive::kPakErrTooManyFiles:
            return "too many members";
        default:
            return "not a readable archive";
    }
}

// printf into a string of any length (a name may be long).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    va_list args, again;
    va_start(args, fmt);
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(n > 0 ? size_t(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size(), fmt, again);
    va_end(again);
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
}

// The results line as it goes to the file (code page 866, LF as line end).
std::string results_line(const dos::Time& t, const dos::Date& d) {
    return format(kResultsFormat, labgo.Name ? labgo.Name : "", labgo.NumRooms, labgo.Projdeno,
                  labgo.Postroeno, t.hour, t.minute, t.second, t.hundredths, d.day, d.month,
                  int(d.year));
}

// The line that could not be written, on standard error with the reason, so that the
// operator can still keep it.
void report_lost_line(const std::string& line) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    report(std::string(dos::last_error()) + "; the results line was: " + text);
}

}  // namespace

void report(const std::string& line) {
    dos::error_write(("labyrinth: " + line + "\n").c_str());
}

void archive_failure(const char* member, const char* otherwise) {
    const int16_t error = archive::pakgeterror();
    report(std::string("lab.pak: ") + member + ": " +
           (error ? archive_error_text(error) : otherwise));
    my_exit(1);
}

void my_exit(int16_t code) {
    if (observer) observer->ending(code);
    if (labgo.Name)
        for (char* p = labgo.Name; *p; ++p)
            if (*p == '_') *p = ' ';
    dos::File* f = dos::fopen("results.lab", "a");
    const dos::Time t = dos::get_time();
    const dos::Date d = dos::get_date();
    // With a wrong command line no name is known: the field is an empty name.
    const std::string line = results_line(t, d);
    if (!f) {
        // Nothing else is done (the display is left as it is), but the line is not lost.
        if (observer) observer->results(line, false);
        report_lost_line(line);
        dos::exit(1);
    }
    bool written = dos::fprintf(f, "%s", line.c_str()) >= 0;
    ClrScr();
    ld::SetPage(ld::kPage0Start);
    CrtOn();
    archive::pakclose();
    restgr();
    FreeSound(&labgo.Blqm);
    FreeSound(&labgo.Steps);
    FreeSound(&labgo.ExitSound);
    // The labyrinth and the route record go back too, whichever way the run ended.
    if (labgo.Point) freelab(labgo.Point);
    labgo.Point = nullptr;
    if (labgo.Marsh) dos::free(labgo.Marsh);
    labgo.Marsh = nullptr;
    // The line reaches the file here, in one piece or not at all. A line that is not in
    // the file ends the run as a results file that cannot be opened does.
    written = dos::fclose(f) == 0 && written;
    if (observer) observer->results(line, written);
    if (!written) {
        report_lost_line(line);
        dos::exit(1);
    }
    if (code != 0) dos::exit(code);
    // The status is one byte; a count of wrong rooms past 255 is kept at 255 instead of
    // wrapping, so that it never reads as a drawing without faults.
    dos::exit(labgo.Postroeno > 255 ? 255 : labgo.Postroeno);
}

int labyrinth_main(int argc, char** argv) {
    if (argc != 3) {
        report(kUsage);
        my_exit(1);
    }
    labgo.Name = argv[2];
    // The level is read as a 32-bit long of which the low 16 bits count, as a signed
    // value: 65537 reads as level 1.
    const int16_t level = int16_t(crt::atol(argv[1]));
    if (level < kMinLevel || level > kMaxLevel) {
        report("the level reads as " + std::to_string(level) + ", outside 1 to 17; " + kUsage);
        my_exit(1);
    }
    const int16_t size = int16_t(level + kLevelToSize);
    initgr();
    ClrScr();
    labgo.Shir = labgo.Wys = size;
    labgo.Point = genlab(labgo.Shir, labgo.Wys);
    if (!labgo.Point) {  // only without memory for the room array
        report("not enough memory for the labyrinth");
        my_exit(1);
    }
    if (observer) observer->generated(level);
    VisAll(size);

    labgo.Marsh = static_cast<uint8_t*>(dos::alloc(kMarshFull));
    labgo.MarshSize = kMarshFull;
    if (!labgo.Marsh) {
        const uint16_t free_bytes = uint16_t(dos::free_memory());  // taken as 16 bits
        if (free_bytes < kMarshMinFree) {
            report("not enough memory for the route record");
            my_exit(1);
        }
        labgo.MarshSize = uint16_t(free_bytes - kMarshReserve);
        labgo.Marsh = static_cast<uint8_t*>(dos::alloc(labgo.MarshSize));
        if (!labgo.Marsh) {  // the smaller record is tested too
            report("not enough memory for the route record");
            my_exit(1);
        }
    }
    labgo.MarshPoint = 0;

    if (!archive::pakopen("lab.pak")) {
        const int16_t error = archive::pakgeterror();
        report(error == archive::kPakErrOpen
                   ? std::string(dos::last_error())
                   : std::string("lab.pak: ") + archive_error_text(error));
        my_exit(1);
    }
    if (!GetSound(&labgo.Blqm, "Beam.snd")) archive_failure("Beam.snd", kSoundTooLarge);
    if (!GetSound(&labgo.ExitSound, "notes.snd")) archive_failure("notes.snd", kSoundTooLarge);
    if (!GetSound(&labgo.Steps, "step.snd")) archive_failure("step.snd", kSoundTooLarge);
    SetPalPic();
    CrtOff();
    if (!LoadPic("exit.pic", ld::kPage1Segment)) archive_failure("exit.pic", kNotAPicture);
    PutExitSign();
    ld::SetPage(ld::kPage1Start);

    (void)GoLab();
    PutWhod();
    ClrScr();
    ld::SetPage(ld::kPage0Start);
    SetStandPal();
    CrtOn();
    if (!Opros(labgo.Point, labgo.Shir, labgo.Wys)) my_exit(1);
    visl(labgo.Point);
    PressAnyKey();
    (void)bios::read_key();
    freelab(labgo.Point);
    labgo.Point = nullptr;
    my_exit(0);
}

}  // namespace labyrinth
