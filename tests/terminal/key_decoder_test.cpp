// The key decoder fed from scripted bytes with pauses, the mouse report tracker, and the
// code page 437 tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/cp437.h"
#include "terminal/key_decoder.h"

namespace {

// A byte source over a script: each byte arrives after a pause (ms) from the one before.
struct Script {
    struct Byte {
        int value;
        int pause_ms;
    };
    std::vector<Byte> bytes;
    size_t pos = 0;
    int waited_ms = 0;  // how long the decoder waited in all

    static int next(void *context, int timeout_ms) {
        Script *s = static_cast<Script *>(context);
        if (s->pos >= s->bytes.size()) {
            s->waited_ms += timeout_ms;
            return -1;
        }
        Byte &b = s->bytes[s->pos];
        if (b.pause_ms > timeout_ms) {
            b.pause_ms -= timeout_ms;
            s->waited_ms += timeout_ms;
            return -1;
        }
        s->waited_ms += b.pause_ms;
        s->pos++;
        return b.value;
    }
};

// Input as text: bytes as they are, and "{n}" for a pause of n ms before the next byte.
Script make_script(const std::string &text) {
    Script s;
    int pause = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '{') {
            size_t close = text.find('}', i);
            pause = std::stoi(text.substr(i + 1, close - i - 1));
            i = close;
            continue;
        }
        s.bytes.push_back({(unsigned char)text[i], pause});
        pause = 0;
    }
    return s;
}

// Every event of the script, as text: K<code> key, X<scan> extended key, N swallowed,
// M<button>,<x>,<y><p|r> mouse report, R<mode>=<value> mode report.
std::string decode_all(const std::string &text, int utf8 = 1) {
    Script s = make_script(text);
    KeyDecoder d;
    key_decoder_init(&d, ByteSource{Script::next, &s}, utf8);
    std::string out;
    KeyEvent e;
    while (key_decode(&d, 1000, &e)) {
        if (!out.empty()) out += ' ';
        switch (e.kind) {
        case KEY_EVENT_KEY:
            out += "K" + std::to_string(e.code);
            break;
        case KEY_EVENT_EXTENDED:
            out += "X" + std::to_string(e.code);
            break;
        case KEY_EVENT_MOUSE:
            out += "M" + std::to_string(e.mouse_button) + "," + std::to_string(e.mouse_x) + "," +
                   std::to_string(e.mouse_y) + (e.mouse_release ? "r" : "p");
            break;
        case KEY_EVENT_MODE:
            out += "R" + std::to_string(e.code) + "=" + std::to_string(e.value);
            break;
        default:
            out += "N";
            break;
        }
    }
    return out;
}

struct DecodeCase {
    const char *input;
    const char *expected;
};

void check_cases(const std::vector<DecodeCase> &cases) {
    for (const DecodeCase &c : cases)
        EXPECT_EQ(decode_all(c.input), c.expected) << "input: " << testing::PrintToString(c.input);
}

}  // namespace

TEST(KeyDecoder, OrdinaryKeysAreTheirCharacterWithEnterEscAndBackspaceAsOnThePC) {
    check_cases({
        {"a", "K97"},
        {"Z9 ", "K90 K57 K32"},
        {"\r", "K13"},
        {"\n", "K13"},
        {"\x7f", "K8"},
        {"\x08", "K8"},
        {"\t", "K9"},
        {"\x03", "K3"},
    });
    EXPECT_EQ(decode_all(std::string("\0", 1)), "X3");  // Ctrl-Space: the PC's 0, 3
}

TEST(KeyDecoder, EscAloneAgainstAltAndSequencesIsToldByTheTimeOut) {
    check_cases({
        {"\x1b", "K27"},
        {"\x1b{30}x", "K27 K120"},  // Esc, then x after the time-out
        {"\x1b{20}x", "X45"},       // Alt-X: x within the time-out
        {"\x1bx", "X45"},
        {"\x1bX", "X45"},
        {"\x1b\x1b", "K27 K27"},
        {"\x1b\x1b[A", "K27 X72"},  // Esc, then Up
        {"\x1b[A\x1b", "X72 K27"},
        {"\x1b{30}[A", "K27 K91 K65"},  // typed slowly: the keys themselves
        {"\x1bO", "X24"},               // Alt-O (Alt-Shift-O), not the start of SS3
        {"\x1bO{30}A", "X24 K65"},
        {"\x1b[", "N"},  // Alt-[: nothing on the PC
    });
    // The lone Esc costs the time-out once, not the decoder's first wait.
    Script s = make_script("\x1b");
    KeyDecoder d;
    key_decoder_init(&d, ByteSource{Script::next, &s}, 1);
    KeyEvent e;
    ASSERT_EQ(key_decode(&d, 0, &e), 1);
    EXPECT_EQ(e.kind, KEY_EVENT_KEY);
    EXPECT_EQ(s.waited_ms, KEY_ESC_TIMEOUT_MS);
}

TEST(KeyDecoder, AltLettersGiveThePCScanCodesOfAllTwentySixKeys) {
    // By keyboard rows, as the PC numbers them.
    const char *rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const int first[] = {16, 30, 44};
    for (int r = 0; r < 3; r++) {
        for (int i = 0; rows[r][i]; i++) {
            std::string in = std::string("\x1b") + rows[r][i];
            EXPECT_EQ(decode_all(in), "X" + std::to_string(first[r] + i)) << "Alt-" << rows[r][i];
        }
    }
    check_cases({{"\x1b"
                  "1",
                  "X120"},
                 {"\x1b"
                  "0",
                  "X129"},
                 {"\x1b\x7f", "X14"}});
}

TEST(KeyDecoder, CursorAndEditingKeysInEveryCommonForm) {
    check_cases({
        {"\x1b[A", "X72"},
        {"\x1b[B", "X80"},
        {"\x1b[C", "X77"},
        {"\x1b[D", "X75"},
        {"\x1bOA", "X72"},
        {"\x1bOB", "X80"},
        {"\x1bOC", "X77"},
        {"\x1bOD", "X75"},
        {"\x1b[1;5A", "X72"},
        {"\x1b[1;2D", "X75"},
        {"\x1b[H", "X71"},
        {"\x1bOH", "X71"},
        {"\x1b[1~", "X71"},
        {"\x1b[7~", "X71"},
        {"\x1b[F", "X79"},
        {"\x1bOF", "X79"},
        {"\x1b[4~", "X79"},
        {"\x1b[8~", "X79"},
        {"\x1b[5~", "X73"},
        {"\x1b[6~", "X81"},
        {"\x1b[2~", "X82"},
        {"\x1b[3~", "X83"},
        {"\x1b[3;5~", "X83"},
        {"\x1bOP", "X59"},
        {"\x1b[15~", "X63"},
        {"\x1b[21~", "X68"},
        {"\x1b[24~", "X134"},
        {"\x1b[[A", "X59"},  // the Linux console's F1
        {"\x1b[Z", "X15"},   // Shift-Tab
        {"\x1bOM", "K13"},   // keypad Enter
        {"\x1b[A\x1b[B\r", "X72 X80 K13"},
    });
}

TEST(KeyDecoder, UnknownAndBrokenSequencesAreSwallowedWhole) {
    check_cases({
        {"\x1b[99~a", "N K97"},
        {"\x1b[?1;2c", "N"},         // a device attributes answer
        {"\x1b[200~x", "N K120"},    // a paste bracket
        {"\x1b[I\x1b[O", "N N"},     // focus in and out
        {"\x1b[27;5;13~", "N"},      // modified Enter
        {"\x1b[1;{300}a", "N K97"},  // cut short: the rest is typed later
        {"\x1b[1\x1b[B", "N X80"},   // cut short by the next sequence
        {"\x1bOz", "N"},
        {"\x1b]", "N"},
        {"\x1b[>0;10;1c", "N"},
    });
}

TEST(KeyDecoder, MouseReportsAndModeAnswers) {
    check_cases({
        {"\x1b[<0;10;5M", "M0,10,5p"},
        {"\x1b[<0;10;5m", "M0,10,5r"},
        {"\x1b[<35;80;25M", "M35,80,25p"},
        {"\x1b[<2;1;1Ma", "M2,1,1p K97"},
        {"\x1b[<0;505;-102m", "M0,505,-102r"},  // pixels above the window
        {"\x1b[<32;-3;0M", "M32,-3,0p"},
        {"\x1b[<0;5-1;2M", "N"},  // a minus sign only leads a number
        {"\x1b[<0;--1;2M", "N"},
        {"\x1b[M !!", "M0,1,1p"},  // X10: bytes offset by 32
        {"\x1b[M#\x50\x39", "M3,48,25p"},
        {"\x1b[32;4;5M", "M0,4,5p"},  // urxvt's decimal form
        {"\x1b[?1016;2$y", "R1016=2"},
        {"\x1b[?1016;0$y", "R1016=0"},
    });
}

TEST(KeyDecoder, TypedTextBecomesCodePage437) {
    check_cases({
        {"\xc3\xa9", "K130"},      // é
        {"\xe2\x94\x80", "K196"},  // ─
        {"\xc3\xa9t\xc3\xa9", "K130 K116 K130"},
        {"\xe2\x82\xac", "N"},  // € has no glyph on the PC
        {"\xa9", "N"},          // a stray continuation byte
        {"\xc3x", "N K120"},    // a broken character keeps the next key
    });
    EXPECT_EQ(decode_all("\xe9", 0), "K130");  // é in Latin-1
}

namespace {

struct TrackStep {
    const char *input;
    int reported;
    int x, y, buttons, fine;
    int wheel = 0;
};

void check_tracking(const MouseGeometry &g, const std::vector<TrackStep> &steps) {
    MouseTracker t = {0};
    for (const TrackStep &s : steps) {
        Script script = make_script(s.input);
        KeyDecoder d;
        key_decoder_init(&d, ByteSource{Script::next, &script}, 1);
        KeyEvent e;
        ASSERT_EQ(key_decode(&d, 0, &e), 1) << s.input;
        MouseReport r = {};
        SCOPED_TRACE(testing::PrintToString(s.input));
        ASSERT_EQ(mouse_report_from_event(&t, &e, &g, &r), s.reported);
        if (!s.reported) continue;
        EXPECT_EQ(r.x, s.x);
        EXPECT_EQ(r.y, s.y);
        EXPECT_EQ(r.buttons, s.buttons);
        EXPECT_EQ(r.fine, s.fine);
        EXPECT_EQ(r.wheel, s.wheel);
    }
}

}  // namespace

TEST(MouseTracker, ButtonStateIsKeptAcrossPressMotionAndRelease) {
    MouseGeometry cells = {0, 0, 0};
    check_tracking(
        cells,
        {
            {"\x1b[<35;10;5M", 1, 72, 32, 0, 0},      // motion, no button
            {"\x1b[<0;10;5M", 1, 72, 32, 1, 0},       // left down
            {"\x1b[<32;10;3M", 1, 72, 16, 1, 0},      // dragged: looks like motion, left still down
            {"\x1b[<2;10;3M", 1, 72, 16, 3, 0},       // right down as well
            {"\x1b[<0;10;3m", 1, 72, 16, 2, 0},       // left up, right still down
            {"\x1b[<65;10;3M", 1, 72, 16, 2, 0, 1},   // the wheel down: the buttons stay
            {"\x1b[<64;12;3M", 1, 88, 16, 2, 0, -1},  // and up
            {"\x1b[<80;12;3M", 1, 88, 16, 2, 0, -1},  // up with Ctrl
            {"\x1b[<66;12;3M", 0, 0, 0, 0, 0},        // sideways: not reported
            {"\x1b[<64;12;3m", 0, 0, 0, 0, 0},        // no wheel click is let go
            {"\x1b[<128;12;3M", 0, 0, 0, 0, 0},       // button 8
            {"\x1b[<1;10;3M", 1, 72, 16, 6, 0},       // middle is bit 2
            {"\x1b[<35;20;40M", 1, 152, 312, 0, 0},  // motion, no button: all up; beyond the screen
            {"\x1b[<35;900;900M", 1, 1279, 399, 0, 0},  // held a screen's size beyond it
            {"\x1b[M !!", 1, 0, 0, 1, 0},               // X10 press
            {"\x1b[M#!!", 1, 0, 0, 0, 0},               // X10 release
            {"\x1b[Ma!!", 1, 0, 0, 0, 0, 1},            // X10 wheel down
        });
}

// rxvt-unicode reports motion after a release with the last button used in it: a left
// release, a wheel step, a right click. Only presses set buttons and only releases clear
// them, and a motion never turns the wheel.
TEST(MouseTracker, MotionAfterAReleaseCarriesNoButton) {
    MouseGeometry cells = {0, 0, 0};
    check_tracking(cells, {
                              {"\x1b[<0;10;5M", 1, 72, 32, 1, 0},      // left down
                              {"\x1b[<0;10;5m", 1, 72, 32, 0, 0},      // and up
                              {"\x1b[<32;11;5M", 1, 80, 32, 0, 0},     // motion naming left
                              {"\x1b[<65;11;5M", 1, 80, 32, 0, 0, 1},  // a wheel step down
                              {"\x1b[<96;12;5M", 1, 88, 32, 0, 0, 0},  // motion naming it
                              {"\x1b[<97;12;6M", 1, 88, 40, 0, 0, 0},
                              {"\x1b[<2;12;6M", 1, 88, 40, 2, 0},   // right down
                              {"\x1b[<2;12;6m", 1, 88, 40, 0, 0},   // and up
                              {"\x1b[<34;13;6M", 1, 96, 40, 0, 0},  // motion naming right
                              {"\x1b[<0;13;6M", 1, 96, 40, 1, 0},   // a real drag still drags
                              {"\x1b[<32;13;4M", 1, 96, 24, 1, 0},
                              {"\x1b[<0;13;4m", 1, 96, 24, 0, 0},
                              {"\x1b[64;14;4M", 1, 104, 24, 0, 0},  // urxvt's decimal form
                          });
}

TEST(MouseTracker, PixelReportsLandOnTheGridByTheCellSize) {
    MouseGeometry pixels = {1, 10, 20};
    check_tracking(pixels, {
                               {"\x1b[<0;1;1M", 1, 0, 0, 1, 1},
                               {"\x1b[<32;11;21M", 1, 8, 8, 1, 1},  // the second cell's first pixel
                               {"\x1b[<32;16;31M", 1, 12, 12, 1, 1},  // half way into it
                               {"\x1b[<32;10;20M", 1, 7, 7, 1, 1},    // the first cell's last pixel
                               {"\x1b[<35;5000;5000M", 1, 1279, 399, 0, 1},
                               {"\x1b[<0;505;10M", 1, 403, 3, 1, 1},
                               {"\x1b[<32;505;-102M", 1, 403, -42, 1,
                                1},  // dragged above the window: rounded down
                               {"\x1b[<0;-1;0m", 1, -2, -1, 0, 1},
                           });
}

TEST(Cp437, GlyphsAsciiAndTheWayBack) {
    struct {
        unsigned char c;
        uint32_t u;
        char a;
    } cases[] = {
        {'A', 'A', 'A'},     {0x00, ' ', ' '},    {0x01, 0x263A, 'o'}, {0x18, 0x2191, '^'},
        {0x7F, 0x2302, '^'}, {0xB3, 0x2502, '|'}, {0xC4, 0x2500, '-'}, {0xCD, 0x2550, '='},
        {0xC9, 0x2554, '+'}, {0xDA, 0x250C, '+'}, {0xBA, 0x2551, '|'}, {0xDB, 0x2588, '#'},
        {0x82, 0x00E9, 'e'}, {0xE1, 0x00DF, 'B'}, {0xFE, 0x25A0, '#'}, {0xFF, 0x00A0, ' '},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << (int)c.c);
        EXPECT_EQ(cp437_to_unicode(c.c), c.u);
        EXPECT_EQ(cp437_to_ascii(c.c), c.a);
    }
    for (int c = 0; c < 256; c++) {
        char a = cp437_to_ascii((unsigned char)c);
        EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "byte " << c;
        if (c >= 1) {
            EXPECT_EQ(cp437_from_unicode(cp437_to_unicode((unsigned char)c)), c) << "byte " << c;
        }
    }
    EXPECT_EQ(cp437_from_unicode(0x20AC), -1);
    EXPECT_EQ(cp437_from_unicode('\n'), -1);
}
