// The labyrinth's data: rec-moves (a row per key read in the walk), rec-recall (a row per
// room, as the drawing was scored) and rec-edits (a row per editor action).
#include <string>
#include <vector>

#include "labyrinth/model.h"
#include "labyrinth/observer.h"
#include "labyrinth/recall.h"
#include "labyrinth/run.h"
#include "pc/machine.h"
#include "record/csv.h"
#include "record/run.h"

namespace record {

namespace {

namespace lb = labyrinth;

// Wall bits as letters from NSWE in that order; "-" for none.
std::string wall_letters(uint8_t walls) {
    std::string s;
    if (walls & lb::WALL_N) s += 'N';
    if (walls & lb::WALL_S) s += 'S';
    if (walls & lb::WALL_W) s += 'W';
    if (walls & lb::WALL_E) s += 'E';
    return s.empty() ? "-" : s;
}

const char* walk_key_word(uint16_t key) {
    switch (key) {
        case lb::kKeyUp:
            return "Up";
        case lb::kKeyDown:
            return "Down";
        case lb::kKeyLeft:
            return "Left";
        case lb::kKeyRight:
            return "Right";
        case lb::kKeyEsc:
            return "Esc";
        default:
            return "other";
    }
}

const char* outcome_word(lb::WalkOutcome o) {
    switch (o) {
        case lb::WalkOutcome::step:
            return "step";
        case lb::WalkOutcome::bump:
            return "bump";
        case lb::WalkOutcome::exit:
            return "exit";
        case lb::WalkOutcome::entrance:
            return "entrance";
        case lb::WalkOutcome::out:
            return "out";
    }
    return "out";
}

const char* sound_word(lb::WalkSound s) {
    switch (s) {
        case lb::WalkSound::step:
            return "step";
        case lb::WalkSound::bump:
            return "bump";
        case lb::WalkSound::melody:
            return "melody";
        case lb::WalkSound::click:
            return "click";
        case lb::WalkSound::none:
            return "none";
    }
    return "none";
}

const char* input_word(lb::EditInput in) {
    switch (in) {
        case lb::EditInput::up:
            return "Up";
        case lb::EditInput::down:
            return "Down";
        case lb::EditInput::left:
            return "Left";
        case lb::EditInput::right:
            return "Right";
        case lb::EditInput::enter:
            return "Enter";
        case lb::EditInput::esc:
            return "Esc";
        case lb::EditInput::other:
            return "other";
        case lb::EditInput::mouse_left:
            return "mouse_left";
        case lb::EditInput::mouse_right:
            return "mouse_right";
        case lb::EditInput::mouse_move:
            return "mouse_move";
    }
    return "other";
}

const char* side_word(int16_t side) {
    switch (side) {
        case lb::WALL_N:
            return "N";
        case lb::WALL_S:
            return "S";
        case lb::WALL_W:
            return "W";
        case lb::WALL_E:
            return "E";
        default:
            return "NA";
    }
}

class LabyrinthData final : public TaskData, public lb::Observer {
  public:
    explicit LabyrinthData(Run& run)
        : run_(run),
          moves_(run.data("moves")),
          recall_(run.data("recall")),
          edits_(run.data("edits")) {}

    void attach() override { lb::observer = this; }
    void detach() override {
        if (lb::observer == this) lb::observer = nullptr;
    }
    void finish(const std::string&) override {}

    // --- labyrinth::Observer

    void seeded(uint32_t seed) override { run_.facts().seed = seed; }

    void generated(int16_t level) override {
        Facts& f = run_.facts();
        f.level = level;
        f.size = lb::labgo.Shir;
        f.entrance = {lb::lab.InY, lb::lab.InX};
        f.exit = {lb::lab.OutY, lb::lab.OutX};
        visits_.assign(size_t(lb::lab.NumX) * size_t(lb::labgo.Wys), 0);
        visits_at(lb::lab.PosX, lb::lab.PosY) = 1;  // the walk starts in the entrance room
        generated_ = true;
        run_.test_started();
    }

    void walk_started() override {
        run_.facts().walk_start = pc::now();
        run_.test_started();
    }

    void walk_key(uint16_t key) override {
        in_key_ = true;
        key_ = key;
        key_at_ = pc::now();
        row_before_ = lb::lab.PosY;
        col_before_ = lb::lab.PosX;
        sound_ticks_ = 0;
    }

    void sound_begins() override { sound_at_ = pc::now(); }
    void sound_ends() override {
        if (in_key_) sound_ticks_ += pc::now() - sound_at_;
    }

    void walk_key_done(lb::WalkOutcome outcome, lb::WalkSound sound) override {
        in_key_ = false;
        if (outcome == lb::WalkOutcome::step) ++visits_at(lb::lab.PosX, lb::lab.PosY);
        row_.integer(++steps_).seconds(key_at_).word(walk_key_word(key_));
        row_.integer(row_before_).integer(col_before_).integer(lb::lab.PosY).integer(lb::lab.PosX);
        row_.word(outcome_word(outcome)).word(sound_word(sound)).seconds(sound_ticks_);
        row_.integer(visits_at(lb::lab.PosX, lb::lab.PosY));
        moves_.add(row_.end());
    }

    void edited(lb::EditInput input) override {
        edit_ = input;
        edit_at_ = pc::now();
        if (input == lb::EditInput::enter || input == lb::EditInput::mouse_left) {
            edit_pending_ = true;  // completed by the wall it toggles
            return;
        }
        const bool finish = input == lb::EditInput::esc || input == lb::EditInput::mouse_right;
        edit_row().na().na().na().word(finish ? "finish" : "none");
        edits_.add(row_.end());
    }

    void wall_toggled(int16_t col, int16_t row, int16_t side) override {
        if (!edit_pending_) return;
        edit_pending_ = false;
        const lb::Room& room = lb::opros.Blank[row * lb::opros.EdWidth + col];
        edit_row().integer(row + lb::YMIN()).integer(col + lb::XMIN()).word(side_word(side));
        row_.word(room.Walls & side ? "wall_on" : "wall_off");
        edits_.add(row_.end());
    }

    void recall_scored() override {
        const lb::Room* rooms = lb::labgo.Point;
        const int16_t w = lb::labgo.Shir, h = lb::labgo.Wys;
        const lb::Room* blank = lb::opros.Blank;
        const int16_t xmin = lb::XMIN(), ymin = lb::YMIN();
        recall_reached_ = true;
        drew_ = blank != nullptr;
        for (int16_t y = 0; y < h; ++y) {
            for (int16_t x = 0; x < w; ++x) {
                const lb::Room& r = rooms[y * w + x];
                const bool visited = r.Mark == 1;
                row_.integer(y).integer(x).flag(visited).word(wall_letters(r.Walls));
                const bool inside = blank && x >= xmin && x < xmin + lb::opros.EdWidth &&
                                    y >= ymin && y < ymin + lb::opros.EdHeight;
                if (inside) {
                    const uint8_t b = blank[(y - ymin) * lb::opros.EdWidth + (x - xmin)].Walls;
                    row_.word(wall_letters(b))
                        .word(wall_letters(uint8_t(r.Walls & ~b)))
                        .word(wall_letters(uint8_t(b & ~r.Walls)));
                } else {
                    row_.na().na().na();
                }
                const bool wrong =
                    visited && blank &&
                    !lb::room_matches(rooms, w, h, blank, lb::opros.EdWidth, xmin, ymin, x, y);
                row_.flag(wrong);
                recall_.add(row_.end());
            }
        }
    }

    void ending(int16_t code) override {
        Facts& f = run_.facts();
        if (code == 0) {
            f.ending = Facts::Ending::completed;
            return;
        }
        f.ending = Facts::Ending::failed;
        f.message = !generated_ ? "the command line was refused (labyrinth LEVEL NAME, level 1-17)"
                    : !recall_reached_ ? "the test stopped before the recall: lab.pak or one of "
                                         "its members is missing or unreadable"
                    : !drew_           ? "the walk never left the first room: nothing to recall"
                                       : "the test ended with status " + std::to_string(code);
    }

    void results(const std::string& line, bool written) override {
        run_.facts().results_line = results_text(line, run_.code_page());
        run_.facts().results_written = written;
        if (!written) run_.facts().message = "results.lab could not be written";
    }

  private:
    uint32_t& visits_at(int16_t x, int16_t y) {
        static uint32_t none = 0;
        const size_t i = size_t(y) * size_t(lb::lab.NumX) + size_t(x);
        return i < visits_.size() ? visits_[i] : none;
    }

    // edit, time_s, input, cursor_x_px, cursor_y_px.
    Row& edit_row() {
        return row_.integer(++edits_n_)
            .seconds(edit_at_)
            .word(input_word(edit_))
            .integer(lb::curs.CurX)
            .integer(lb::curs.CurY);
    }

    Run& run_;
    DataFile& moves_;
    DataFile& recall_;
    DataFile& edits_;
    Row row_;

    bool generated_ = false, recall_reached_ = false, drew_ = false;
    std::vector<uint32_t> visits_;
    bool in_key_ = false;
    uint16_t key_ = 0;
    pc::Ticks key_at_ = 0, sound_at_ = 0, sound_ticks_ = 0;
    int16_t row_before_ = 0, col_before_ = 0;
    int64_t steps_ = 0;
    lb::EditInput edit_ = lb::EditInput::other;
    pc::Ticks edit_at_ = 0;
    bool edit_pending_ = false;
    int64_t edits_n_ = 0;
};

}  // namespace

std::unique_ptr<TaskData> make_labyrinth_data(Run& run) {
    return std::make_unique<LabyrinthData>(run);
}

}  // namespace record
