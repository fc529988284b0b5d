// The subcommands that explore voices: vary (variations of one voice) and morph (the
// voices on the line between two), each written into a new bank as convert writes one,
// on the same core as the editors' variations and morph screens (voice/explore.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cli/cli_internal.h"
#include "voice/explore.h"

namespace cmdline {

namespace {

enum { BANK_MAX = 100, COUNT_DEFAULT = 8 };

// The amount's words on the command line, by VaryAmount.
constexpr const char *amount_words[VARY_AMOUNT_COUNT] = {"nudge", "little", "some", "lot", "wild"};
static_assert(sizeof amount_words / sizeof amount_words[0] == VARY_AMOUNT_COUNT);

// --amount's value: 1 to 5 or one of amount_words. Returns the VaryAmount, or -1.
int parse_amount(const char *text) {
    int n;
    if (whole_number(text, 1, VARY_AMOUNT_COUNT, &n) == 0) return n - 1;
    for (int a = 0; a < VARY_AMOUNT_COUNT; a++)
        if (strcmp(text, amount_words[a]) == 0) return a;
    return -1;
}

// --seed's value: a whole number of up to 20 digits. Returns 0 with *seed, or -1.
int parse_seed(const char *text, uint64_t *seed) {
    if (!text[0] || strlen(text) > 20) return -1;
    for (const char *p = text; *p; p++)
        if (*p < '0' || *p > '9') return -1;
    char *end;
    *seed = strtoull(text, &end, 10);
    return *end == 0 ? 0 : -1;
}

// A record's name (up to its first NUL, at most 32 bytes) without its trailing spaces,
// into out (BANK_NAME_SIZE + 1 bytes).
void trimmed(const char *name, char *out) {
    size_t n = strnlen(name, BANK_NAME_SIZE);
    memcpy(out, name, n);
    while (n > 0 && out[n - 1] == ' ') n--;
    out[n] = 0;
}

// The name a written voice goes by: `base` (a record's name, trimmed) with `tail` after
// it, cut to leave room for the tail, padded with spaces to the record's 31 characters
// and a NUL.
void voice_name_with(const char *base, const char *tail, char *out) {
    char name[BANK_NAME_SIZE + 1];
    trimmed(base, name);
    size_t n = strlen(name);
    size_t room = BANK_NAME_SIZE - 1 - strlen(tail) - 1;
    char text[BANK_NAME_SIZE + 1];
    snprintf(text, sizeof text, "%.*s%s%s", (int)room, name, n ? " " : "", tail);
    memset(out, ' ', BANK_NAME_SIZE - 1);
    memcpy(out, text, strlen(text));
    out[BANK_NAME_SIZE - 1] = 0;
}

// Puts `values` into bank slot v under `name`, packed as the editors store a voice.
void put_voice(Bank *bank, int v, const int16_t *values, const char *name) {
    memcpy(bank->names[v], name, BANK_NAME_SIZE);
    pack_values(values, bank->data[v]);
    bank->whole[v] = 1;
}

// Writes voices 0..count-1 of *bank into OUT as convert writes a bank: a stream for "-"
// or a named pipe, else a new file (replaced only with --force) put in place whole.
int write_out(Cli *cli, const Args &a, const char *out, BankForm form, Bank *bank, int count) {
    bank->first = 0;
    bank->last = count - 1;
    bank->form = form;
    FILE *fp;
    OutputKind kind = open_stream_output(out, &fp);
    if (kind == OUTPUT_REFUSED) return CLI_FAILED;
    if (kind == OUTPUT_STREAM) {
        bank_write_bank(fp, form, bank, 0, count - 1);
        int status = finish_stream(fp, out);
        if (status == CLI_OK) names_note(cli, form, bank, 0, count - 1);
        return status;
    }
    BankWriter writer;
    if (begin_save(&writer, out, a.force, form) != 0) return CLI_FAILED;
    return finish_save(cli, &writer, out, bank, 0, count - 1) == 0 ? CLI_OK : CLI_FAILED;
}

// --lock's names into *locks. Returns 0, or CLI_USAGE after saying which name is wrong.
int parse_lock(const Cli *cli, const Args &a, ParamLocks *locks) {
    *locks = 0;
    if (!a.lock) return 0;
    char bad[64];
    if (explore_parse_locks(a.lock, locks, bad, (int)sizeof bad) == 0) return 0;
    int i = param_named(bad);
    return usage_error(
        cli, i == -2 ? "--lock: %s names more than one parameter" : "--lock: no parameter %s", bad);
}

}  // namespace

int run_vary(Cli *cli, int argc, char **argv) {
    Args a;
    if (int r = parse_args(cli, argc, argv, 2, &a)) return r;
    if (a.help) return fputs(cli->command->usage, stdout), CLI_OK;
    int count = COUNT_DEFAULT, amount = VARY_SOME;
    if (a.count && whole_number(a.count, 1, BANK_MAX, &count) != 0)
        return usage_error(cli, "--count takes 1 to %d", BANK_MAX);
    if (a.amount && (amount = parse_amount(a.amount)) < 0)
        return usage_error(cli, "--amount takes 1 to 5, or nudge, little, some, lot or wild");
    uint64_t seed = (uint64_t)time(nullptr);
    if (a.seed && parse_seed(a.seed, &seed) != 0)
        return usage_error(cli, "--seed takes a whole number");
    ParamLocks locks;
    if (int r = parse_lock(cli, a, &locks)) return r;
    const char *out = a.words[1];
    BankForm form;
    if (int r = output_form(cli, out, a.to, &form)) return r;

    static Bank source, bank;
    Voice voice;
    if (file_voice(cli, a.words[0], &voice, &source) != 0) return CLI_FAILED;
    memset(&bank, 0, sizeof bank);
    ExploreRandom random;
    explore_seed(&random, seed);
    for (int v = 0; v < count; v++) {
        int16_t values[PARAM_COUNT];
        explore_vary(voice.values, values, amount, locks, &random);
        char tail[8], name[BANK_NAME_SIZE];
        snprintf(tail, sizeof tail, "v%02d", v + 1);
        voice_name_with(voice.name, tail, name);
        put_voice(&bank, v, values, name);
    }
    return write_out(cli, a, out, form, &bank, count);
}

int run_morph(Cli *cli, int argc, char **argv) {
    Args a;
    if (int r = parse_args(cli, argc, argv, 3, &a)) return r;
    if (a.help) return fputs(cli->command->usage, stdout), CLI_OK;
    int steps = COUNT_DEFAULT;
    if (a.steps && whole_number(a.steps, 2, BANK_MAX, &steps) != 0)
        return usage_error(cli, "--steps takes 2 to %d", BANK_MAX);
    ParamLocks locks;
    if (int r = parse_lock(cli, a, &locks)) return r;
    const char *out = a.words[2];
    BankForm form;
    if (int r = output_form(cli, out, a.to, &form)) return r;

    static Bank source, bank;
    Voice from, to;
    if (file_voice(cli, a.words[0], &from, &source) != 0) return CLI_FAILED;
    if (file_voice(cli, a.words[1], &to, &source) != 0) return CLI_FAILED;
    memset(&bank, 0, sizeof bank);
    // "A>B 01" and on, each name cut to 12 characters.
    char x[BANK_NAME_SIZE + 1], y[BANK_NAME_SIZE + 1], base[BANK_NAME_SIZE];
    trimmed(from.name, x);
    trimmed(to.name, y);
    snprintf(base, sizeof base, "%.12s>%.12s", x, y);
    for (int v = 0; v < steps; v++) {
        int16_t values[PARAM_COUNT];
        explore_morph(from.values, to.values, v, steps - 1, values, locks);
        char tail[8], name[BANK_NAME_SIZE];
        snprintf(tail, sizeof tail, "%02d", v + 1);
        voice_name_with(base, tail, name);
        put_voice(&bank, v, values, name);
    }
    return write_out(cli, a, out, form, &bank, steps);
}

}  // namespace cmdline
