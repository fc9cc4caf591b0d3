// labmedia: shows the pictures of lab.pak and plays its sounds on the virtual PC, in the
// order a short walk would: entrance and tune, three steps, a bump, the lit exit room
// and the tune again, then the three-tone click. For looking and listening
// (window), or for measuring (--headless --wav FILE, --screenshot FILE, --input script).
//
//   labmedia [platform options]      run where lab.pak is (--dir DIR)
#include <cstdint>

#include "archive/pak.h"
#include "frontend/platform.h"
#include "labyrinth_display/ega_primitives.h"
#include "labyrinth_display/picture_file.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "sound/sound_effects.h"

namespace {

namespace ld = labyrinth_display;

const uint8_t kPicPal[16] = {63, 1, 61, 58, 4, 3, 56, 6, 62, 7, 59, 60, 2, 5, 57, 0};
const uint8_t kNullPal[16] = {};

struct Sound {
    uint8_t* bytes = nullptr;
    uint16_t len = 0;
};

Sound load(const char* name) {
    Sound s;
    archive::PFILE* f = archive::pakfopenname(name);
    if (f == nullptr) return s;
    const int32_t n = archive::pakfilelength(f);
    s.bytes = static_cast<uint8_t*>(dos::alloc(uint32_t(n)));
    if (s.bytes != nullptr && archive::pakfread(f, s.bytes, n) == n) s.len = uint16_t(n);
    archive::pakfclose(f);
    return s;
}

void show(const char* name, uint16_t segment, uint16_t start) {
    ld::setegapal(kNullPal);
    if (ld::PicRecord* rec = ld::picstart(name)) {
        ld::picput(rec, segment);
        ld::picterm(rec);
    } else {
        dos::console_printf("labmedia: no picture %s\r\n", name);
    }
    ld::SetPage(start);
    ld::setegapal(kPicPal);
}

void play(const Sound& s) {
    sound::SOUND_GO(s.bytes, s.len);
}

int labmedia_main(int, char**) {
    archive::pak = {};
    ld::egacur = {};
    sound::snd = {};
    bios::set_mode(0x10);
    if (archive::pakopen("lab.pak") == 0) {
        dos::console_write("labmedia: cannot open lab.pak\r\n");
        dos::exit(1);
    }
    const Sound notes = load("notes.snd");
    const Sound step = load("step.snd");
    const Sound beam = load("Beam.snd");
    if (notes.len == 0 || step.len == 0 || beam.len == 0) {
        dos::console_write("labmedia: a sound is missing from lab.pak\r\n");
        dos::exit(1);
    }
    show("enter.pic", ld::kPage0Segment, ld::kPage0Start);
    dos::delay(700);
    play(notes);
    ld::setegapal(kNullPal);
    dos::delay(300);
    for (int i = 0; i < 3; ++i) {
        play(step);
        dos::delay(250);
    }
    show("bammm.pic", ld::kPage0Segment, ld::kPage0Start);
    play(beam);
    ld::setegapal(kNullPal);
    dos::delay(400);
    show("exit.pic", ld::kPage1Segment, ld::kPage1Start);
    dos::delay(500);
    play(notes);
    dos::delay(500);
    sound::Click(2000, 20000);
    sound::Click(3000, 10000);
    sound::Click(1000, 20000);
    dos::delay(300);
    archive::pakclose();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return pc::host_main(argc, argv, pc::Program{"labmedia", labmedia_main});
}
