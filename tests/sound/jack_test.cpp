// The JACK output on a private dummy-driver server started by the test: a note played on
// the emulated instrument comes out of tonrix:out_1 and tonrix:out_2.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <jack/jack.h>
#include <poll.h>
#include <semaphore.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/midi_ports/midi_port.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/mpu401.h"
#include "sixtrak/sixtrak.h"
#include "sound/audio.h"
#include "tests/files.h"

namespace {

// Runs a program with these arguments, its output to `log` (nullptr: /dev/null). Returns
// its pid, or -1.
pid_t start(const char *const *argv, const char *log) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int out = open(log ? log : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    execvp(argv[0], (char *const *)argv);
    _exit(127);
}

int finish(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The end of the file at `path`.
std::string tail_of(const std::string &path) {
    std::string s = read_file(path);
    return s.size() > 600 ? s.substr(s.size() - 600) : s;
}

// A JACK server of the test's own, under a name nobody else uses; stopped by its pid.
struct PrivateJack {
    std::string name;
    pid_t pid = -1;
    std::string why;  // why it is not up, "" when it is
    PrivateJack() {
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        std::string log = "/tmp/tonrix-jackd-" + std::to_string(getpid()) + ".log";
        // A server starting at the same moment as another may lose the race for JACK's
        // shared registry: a second try, under a new name, then comes up.
        for (int attempt = 0; attempt < 3; attempt++) {
            name = "tonrix-sound-test-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
            setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
            // A client time-out of 5 s: on a loaded machine the server's 0.5 s turns a slow
            // client away while it opens.
            const char *jackd[] = {"jackd", "-n",    name.c_str(), "--no-realtime", "-t", "5000",
                                   "-d",    "dummy", "-r",         "48000",         "-p", "256",
                                   nullptr};
            pid = start(jackd, log.c_str());
            // jack_wait blocks until the server answers (or gives up after 20 s).
            const char *wait[] = {"jack_wait", "-s", name.c_str(), "-w", "-t", "20", nullptr};
            pid_t waiter = start(wait, nullptr);
            int status = waiter > 0 ? finish(waiter) : -1;
            if (pid > 0 && status == 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                why.clear();
                break;
            }
            why = "jackd (Debian package jackd2) did not start here: " + tail_of(log);
            stop();
        }
        unlink(log.c_str());
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            finish(pid);
        }
        pid = -1;
    }
    ~PrivateJack() { stop(); }
};

// A client of the test's own that listens to two ports and posts `heard` once both
// have carried sound for a few periods.
struct Probe {
    jack_client_t *client = nullptr;
    jack_port_t *in[2] = {};
    std::atomic<int> loud_periods[2] = {};
    sem_t heard;
    Probe() { sem_init(&heard, 0, 0); }
    ~Probe() {
        if (client) jack_deactivate(client);
        if (client) jack_client_close(client);
        sem_destroy(&heard);
    }
    static int process(jack_nframes_t n, void *arg) {
        Probe *p = (Probe *)arg;
        int both = 1;
        for (int c = 0; c < 2; c++) {
            const float *s = (const float *)jack_port_get_buffer(p->in[c], n);
            float peak = 0;
            for (jack_nframes_t i = 0; i < n; i++) peak = fabsf(s[i]) > peak ? fabsf(s[i]) : peak;
            if (peak > 0.01f) p->loud_periods[c]++;
            both &= p->loud_periods[c] >= 8;
        }
        if (both) sem_post(&p->heard);
        return 0;
    }
    // Joins tonrix:out_1 and out_2 to the probe's ports and starts listening. Returns 0.
    int listen() {
        client = jack_client_open("probe", JackNoStartServer, nullptr);
        if (client == nullptr) return -1;
        in[0] = jack_port_register(client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in[1] = jack_port_register(client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client, Probe::process, this);
        if (jack_activate(client) != 0) return -1;
        if (jack_connect(client, "tonrix:out_1", "probe:in_1") != 0) return -1;
        return jack_connect(client, "tonrix:out_2", "probe:in_2");
    }
    // Waits until both ports have carried sound, at most `ms` milliseconds. Returns 0,
    // or -1.
    int wait_heard(int ms = 20000) {
        struct timespec deadline;
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += ms / 1000;
        deadline.tv_nsec += (long)(ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec++;
            deadline.tv_nsec -= 1000000000L;
        }
        int r;
        while ((r = sem_timedwait(&heard, &deadline)) != 0 && errno == EINTR) {
        }
        return r;
    }
};

// Skips the test where no JACK server can start, except in CI, where it must.
#define NEED_JACK(jack)                                                                    \
    do {                                                                                   \
        if (!(jack).why.empty()) {                                                         \
            if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << (jack).why; \
            GTEST_SKIP() << (jack).why;                                                    \
        }                                                                                  \
    } while (0)

// A plain sawtooth voice, told to the output as the instrument tells its edit buffer.
void tell_plain_voice() {
    int values[SIXTRAK_PARAMS] = {};
    values[0] = 24, values[1] = 16, values[10] = 1, values[19] = 110, values[32] = 15,
    values[34] = 15;
    for (int i = 0; i < SIXTRAK_PARAMS; i++)
        audio_listen(nullptr, SIXTRAK_SOUND_PARAM, i, values[i]);
}

TEST(JackAudio, ANoteComesOutOfBothPorts) {
    PrivateJack jack;
    NEED_JACK(jack);
    ASSERT_EQ(audio_open("jack", 1), 0);
    EXPECT_EQ(audio_kind(), AUDIO_JACK);
    Probe probe;
    ASSERT_EQ(probe.listen(), 0);
    tell_plain_voice();
    EXPECT_EQ(probe.loud_periods[0].load(), 0) << "sound before any note";
    audio_listen(nullptr, SIXTRAK_SOUND_NOTE_ON, 60, 100);
    EXPECT_EQ(probe.wait_heard(), 0)
        << "no sound on the ports (out_1 " << probe.loud_periods[0].load()
        << " loud periods, out_2 " << probe.loud_periods[1].load() << ")";
    EXPECT_EQ(audio_close(), 0);
    EXPECT_EQ(audio_dropped(), 0);
}

TEST(JackAudio, AMasterKeyboardPlaysTheEmulatedInstrument) {
    PrivateJack jack;
    NEED_JACK(jack);
    char memory[] = "/tmp/tonrix-keys-XXXXXX";
    int fd = mkstemp(memory);
    ASSERT_GE(fd, 0);
    close(fd);
    unlink(memory);  // created anew with the factory programs
    ASSERT_EQ(mpu_attach_sixtrak(memory, 0), 0);
    ASSERT_EQ(audio_open("jack", 1), 0);
    Probe probe;
    ASSERT_EQ(probe.listen(), 0);
    tell_plain_voice();

    // The keyboard: a JACK MIDI port of the test's own.
    static MidiFifo unused;
    int api = -1;
    ASSERT_EQ(midi_port_open_virtual(MIDI_API_JACK, "keys", &unused, &api), 0);
    ASSERT_EQ(keyboard_open("keys", audio_keyboard), 0);
    // A message sent while JACK is still joining the ports is lost: the note is played
    // again until it is heard (for 20 s at most).
    const unsigned char note_on[] = {0x93, 60, 100};  // on channel 4: played on channel 1
    int heard = -1;
    for (int tries = 0; tries < 200 && heard != 0; tries++) {
        ASSERT_EQ(midi_port_send(note_on, 3), 0);
        heard = probe.wait_heard(100);
    }
    EXPECT_EQ(heard, 0) << "the keyboard's note was not heard";

    keyboard_close();
    midi_port_close();
    EXPECT_EQ(audio_close(), 0);
    mpu_detach();
    unlink(memory);
}

// Reads lines of `fd` until one contains `text` or 20 s pass with nothing more to read.
// Returns 1 when it came, and everything read in *seen.
int wait_for_line(int fd, const std::string &text, std::string *seen) {
    for (;;) {
        if (seen->find(text) != std::string::npos) return 1;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) return 0;
        char buf[1024];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return 0;
        seen->append(buf, (size_t)n);
    }
}

TEST(JackAudio, AMasterKeyboardPlaysARealSynthesizerThrough) {
    PrivateJack jack;
    NEED_JACK(jack);
    // The synthesizer: the standalone emulated instrument on JACK, telling what it gets.
    std::string name = "emu-" + std::to_string(getpid());
    std::string memory = "/tmp/tonrix-emu-" + std::to_string(getpid()) + ".mem";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t emu = fork();
    if (emu == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(TONRIX_BINARY_DIR "/sixtrak-emu", "sixtrak-emu", "-v", "--jack", "--synth-memory",
              memory.c_str(), name.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string seen;
    ASSERT_TRUE(wait_for_line(out[0], "ready on JACK", &seen)) << seen;
    // The keyboard: a JACK MIDI sequencer playing key 60 twice a second.
    const char *seq[] = {"jack_midiseq", "keys", "24000", "0", "60", "12000", nullptr};
    pid_t keys = start(seq, nullptr);

    ASSERT_EQ(mpu_attach_port(name.c_str()), 0);
    ASSERT_EQ(keyboard_open("keys", nullptr), 0);
    EXPECT_TRUE(wait_for_line(out[0], "90 3C", &seen)) << "no note reached the synthesizer:\n"
                                                       << seen;
    // The thru begins with the enable, for an instrument switched on since the program was.
    size_t enable = seen.find("F0 01 7E F7");
    EXPECT_NE(enable, std::string::npos) << seen;
    EXPECT_LT(enable, seen.find("90 3C")) << seen;
    keyboard_close();
    mpu_detach();
    kill(keys, SIGTERM);
    finish(keys);
    kill(emu, SIGTERM);
    finish(emu);
    close(out[0]);
    unlink(memory.c_str());
}

}  // namespace
