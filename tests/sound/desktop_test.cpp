// The desktop's outputs: a note played on the emulated instrument through the sound
// server, and through ALSA (its PulseAudio plugin), comes out of a PulseAudio server of
// the test's own (its null sink's monitor recorded) at its pitch; and with nothing that
// opens, the choice says why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <glob.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "sixtrak/sixtrak.h"
#include "sound/audio.h"
#include "tests/files.h"

namespace {

const int kRate = 48000;

// Waits `ms` milliseconds: one slice of a bounded wait for a condition.
void pause_ms(int ms) {
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// Runs a program with these arguments, its standard output to `out` and its errors to
// `log` (nullptr: /dev/null). Returns its pid, or -1.
pid_t start(const std::vector<std::string> &args, const char *out, const char *log) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the test, however it ends
    int o = open(out ? out : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(log ? log : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

void stop(pid_t *pid) {
    if (*pid > 0) {
        kill(*pid, SIGTERM);
        waitpid(*pid, nullptr, 0);
    }
    *pid = -1;
}

// A child program stopped on every way out of the test, a failed assertion's too.
struct Child {
    pid_t pid;
    ~Child() { stop(&pid); }
};

// Whether a server listens on the unix socket at `path`.
bool listening(const std::string &path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    bool up = connect(fd, (struct sockaddr *)&a, sizeof a) == 0;
    close(fd);
    return up;
}

// A PulseAudio server of the test's own, in a folder of its own (its runtime folder, its
// home, its socket), with one null sink "tonrix_test" at 48 kHz; stopped by its pid. This
// process's clients reach it, and only it, through PULSE_SERVER.
struct PrivatePulse {
    std::string dir, socket_path, log;
    pid_t pid = -1;
    std::string why;  // why it is not up, "" when it is
    PrivatePulse() {
        char tmpl[] = "/tmp/tonrix-pulse-XXXXXX";
        dir = mkdtemp(tmpl);
        socket_path = dir + "/native";
        log = dir + "/pulseaudio.log";
        // The sound server's clients keep their own folder in the settings folder: this
        // one, never the build's shared one.
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (dir + "/runtime").c_str(), 1);
        setenv("PULSE_STATE_PATH", (dir + "/state").c_str(), 1);
        setenv("PULSE_COOKIE", (dir + "/cookie").c_str(), 1);
        setenv("PULSE_CLIENTCONFIG", "/dev/null", 1);
        setenv("PULSE_SERVER", ("unix:" + socket_path).c_str(), 1);
        // No JACK server for auto to find first.
        setenv("JACK_DEFAULT_SERVER", ("tonrix-none-" + std::to_string(getpid())).c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        pid = start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                     "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr", "-L",
                     "module-null-sink sink_name=tonrix_test rate=48000", "-L",
                     "module-native-protocol-unix auth-anonymous=1 socket=" + socket_path},
                    nullptr, log.c_str());
        for (int i = 0; i < 400 && !listening(socket_path); i++) {
            if (waitpid(pid, nullptr, WNOHANG) != 0) break;
            pause_ms(25);
        }
        if (!listening(socket_path)) {
            std::string s = read_file(log);
            why = "pulseaudio (Debian package pulseaudio) did not start here: " +
                  (s.size() > 600 ? s.substr(s.size() - 600) : s);
            stop(&pid);
        }
    }
    ~PrivatePulse() {
        stop(&pid);
        std::string rm = "rm -rf '" + dir + "'";
        if (system(rm.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
};

// Skips the test where no PulseAudio server can start, except in CI, where it must.
#define NEED_PULSE(pulse)                                                                   \
    do {                                                                                    \
        if (!(pulse).why.empty()) {                                                         \
            if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << (pulse).why; \
            GTEST_SKIP() << (pulse).why;                                                    \
        }                                                                                   \
    } while (0)

// A plain sawtooth, in tune, open filter, full sustain: key 69 sounds at 440 Hz.
void tell_plain_voice() {
    int values[SIXTRAK_PARAMS] = {};
    values[P_COARSE] = 24, values[P_SAW] = 1, values[P_CUTOFF] = 110, values[P_AMP_S] = 15,
    values[P_VOLUME] = 15;
    for (int i = 0; i < SIXTRAK_PARAMS; i++)
        audio_listen(nullptr, SIXTRAK_SOUND_PARAM, i, values[i]);
}

// The recording so far: 32-bit float mono samples.
std::vector<float> samples_of(const std::string &path) {
    std::string raw = read_file(path);
    std::vector<float> s(raw.size() / sizeof(float));
    if (!s.empty()) memcpy(s.data(), raw.data(), s.size() * sizeof(float));
    return s;
}

// The first sample louder than `level`, or -1.
long onset(const std::vector<float> &s, float level) {
    for (size_t i = 0; i < s.size(); i++)
        if (fabsf(s[i]) > level) return (long)i;
    return -1;
}

// The magnitude of the component at `hz` over samples [from, from + n), Hann-windowed.
double magnitude_at(const std::vector<float> &s, size_t from, size_t n, double hz) {
    double re = 0, im = 0, w = 2 * M_PI * hz / kRate;
    for (size_t i = 0; i < n; i++) {
        double win = 0.5 - 0.5 * cos(2 * M_PI * (double)i / (double)n);
        re += s[from + i] * win * cos(w * (double)i);
        im -= s[from + i] * win * sin(w * (double)i);
    }
    return sqrt(re * re + im * im);
}

// The strongest frequency in lo..hi: a search in 2 Hz steps, then refined to 0.1 Hz.
double peak_hz(const std::vector<float> &s, size_t from, size_t n, double lo, double hi) {
    double best = lo, best_m = -1;
    for (double step : {2.0, 0.1}) {
        double a = step == 2.0 ? lo : best - 2.0, b = step == 2.0 ? hi : best + 2.0;
        for (double f = a; f <= b; f += step) {
            double m = magnitude_at(s, from, n, f);
            if (m > best_m) best_m = m, best = f;
        }
    }
    return best;
}

// Plays key 69 of the plain voice on the output open now while the sink's monitor is
// recorded; returns the note's pitch in Hz, or 0 after a failure said.
double heard_hz(const PrivatePulse &pulse) {
    std::string take = pulse.dir + "/take.raw";
    Child rec = {
        start({"parec", "--server=unix:" + pulse.socket_path, "-d", "tonrix_test.monitor",
               "--rate=48000", "--channels=1", "--format=float32le", "--raw", "--latency-msec=20"},
              take.c_str(), pulse.log.c_str())};
    // The recorder is up once silence comes in.
    for (int i = 0; i < 400 && samples_of(take).size() < 4800; i++) pause_ms(25);
    if (samples_of(take).size() < 4800) {
        ADD_FAILURE() << "parec recorded nothing: " << read_file(pulse.log);
        stop(&rec.pid);
        return 0;
    }
    EXPECT_LT(onset(samples_of(take), 0.001f), 0) << "sound before any note";

    tell_plain_voice();
    audio_listen(nullptr, SIXTRAK_SOUND_NOTE_ON, 69, 100);
    // A second of the note after it starts (at most 20 s of waiting for it).
    const size_t wanted = kRate;
    std::vector<float> s;
    long from = -1;
    for (int i = 0; i < 800; i++) {
        s = samples_of(take);
        from = onset(s, 0.003f);
        if (from >= 0 && s.size() >= (size_t)from + wanted) break;
        pause_ms(25);
    }
    audio_listen(nullptr, SIXTRAK_SOUND_NOTE_OFF, 69, 0);
    stop(&rec.pid);
    unlink(take.c_str());
    if (from < 0 || s.size() < (size_t)from + wanted) {
        ADD_FAILURE() << (from < 0 ? "the note was not heard on the sink's monitor"
                                   : "the note stopped short");
        return 0;
    }
    // Its attack over, 16384 samples (a third of a second) from 0.5 s on.
    return peak_hz(s, (size_t)from + kRate / 2, 16384, 100, 2000);
}

// Whether ALSA's PulseAudio plugin (Debian package libasound2-plugins) is installed.
bool alsa_pulse_plugin() {
    glob_t g;
    int found = glob("/usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so", 0, nullptr, &g) == 0;
    globfree(&g);
    return found;
}

TEST(PulseAudio, TheTestNoteIsHeardAtItsPitchThroughTheSoundServerAndThroughAlsa) {
    PrivatePulse pulse;
    NEED_PULSE(pulse);
    // ALSA's default device, in this process: the same server through ALSA's plugin.
    std::string server = "unix:" + pulse.socket_path;
    write_file(pulse.dir + "/asound.conf", "pcm.!default { type pulse server \"" + server +
                                               "\" }\nctl.!default { type pulse server \"" +
                                               server + "\" }\n");
    setenv("ALSA_CONFIG_PATH", (pulse.dir + "/asound.conf").c_str(), 1);
    struct Case {
        const char *what;
        std::string pulse_server;  // where the sound server's clients look for it
        int kind;                  // what auto opens
    } cases[] = {
        {"the sound server found first", server, AUDIO_PULSE},
        {"no sound server: ALSA's default device", "unix:" + pulse.dir + "/none", AUDIO_ALSA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kind == AUDIO_ALSA && !alsa_pulse_plugin()) {
            if (getenv("CI") && std::string(getenv("CI")) == "true")
                ADD_FAILURE() << "ALSA's PulseAudio plugin (libasound2-plugins) is missing";
            continue;
        }
        setenv("PULSE_SERVER", c.pulse_server.c_str(), 1);
        // Auto takes the first that opens when no JACK server runs.
        ASSERT_EQ(audio_open("auto", 1), 0);
        ASSERT_EQ(audio_kind(), c.kind) << audio_trouble();
        EXPECT_STREQ(audio_trouble(), "");
        double hz = heard_hz(pulse);
        EXPECT_EQ(audio_close(), 0);
        EXPECT_NEAR(1200 * log2(hz / 440.0), 0.0, 5.0) << hz << " Hz, not 440";
        EXPECT_EQ(audio_dropped(), 0);
    }
}

TEST(PulseAudio, ANamedServerIsUsedAndItsGoingAwayEndsNothing) {
    PrivatePulse pulse;
    NEED_PULSE(pulse);
    ASSERT_EQ(audio_open("pulse", 1), 0);
    EXPECT_EQ(audio_kind(), AUDIO_PULSE);
    tell_plain_voice();
    audio_listen(nullptr, SIXTRAK_SOUND_NOTE_ON, 69, 100);
    // The server ends under a playing stream: the program goes on, and closes it.
    stop(&pulse.pid);
    EXPECT_EQ(audio_close(), 0);
    EXPECT_EQ(audio_kind(), AUDIO_NONE);
    // Named, a server that is not there is an error (its reason on stderr).
    EXPECT_EQ(audio_open("pulse", 1), -1);
    EXPECT_EQ(audio_kind(), AUDIO_NONE);
    EXPECT_STREQ(audio_trouble(), "");
}

// Nothing to play on: no JACK server, no sound server, no ALSA device.
void nothing_opens(const std::string &dir) {
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("JACK_DEFAULT_SERVER", ("tonrix-none-" + std::to_string(getpid())).c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("PULSE_SERVER", ("unix:" + dir + "/no-server").c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", "/dev/null", 1);
    setenv("PULSE_COOKIE", (dir + "/cookie").c_str(), 1);
    std::string empty = dir + "/alsa.conf";
    write_file(empty, "");
    setenv("ALSA_CONFIG_PATH", empty.c_str(), 1);
}

TEST(NoSound, TheChoiceSaysWhyNothingSounds) {
    char tmpl[] = "/tmp/tonrix-nosound-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    nothing_opens(dir);
    struct Case {
        const char *choice;
        int emulated;
        int status;
        const char *trouble;  // "" none; else what it must hold
    } cases[] = {
        {nullptr, 1, 0,
         "no JACK server is running; no sound server answers (PulseAudio or PipeWire); no "
         "ALSA playback device"},
        {"auto", 1, 0, "no JACK server is running"},
        {"auto", 0, 0, ""},  // a real instrument sounds itself
        {"none", 1, 0, ""},  // asked for
        {"pulse", 1, -1, ""},
        {"alsa", 1, -1, ""},
        {"jack", 1, -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.choice ? c.choice : "(nothing)") + ", emulated " +
                     std::to_string(c.emulated));
        EXPECT_EQ(audio_open(c.choice, c.emulated), c.status);
        EXPECT_EQ(audio_kind(), AUDIO_NONE);
        if (c.trouble[0])
            EXPECT_NE(std::string(audio_trouble()).find(c.trouble), std::string::npos)
                << audio_trouble();
        else
            EXPECT_STREQ(audio_trouble(), "");
        EXPECT_EQ(audio_close(), 0);
    }
    std::string rm = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(rm.c_str()), 0);
}

}  // namespace
