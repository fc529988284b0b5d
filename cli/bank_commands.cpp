// The subcommands on bank files: convert, list, print and diff.
#include "cli/cli_internal.h"

#include <cstdio>
#include <cstring>

#include "print/print.h"

namespace cmdline {

int run_convert(int argc, char **argv) {
    Args a;
    if (int r = parse_args(argc, argv, 2, &a)) return r;
    if (a.help) return fputs(current->usage, stdout), CLI_OK;
    const char *out = a.words[1];
    BankForm form;
    if (int r = output_form(out, a.to, &form)) return r;
    static Bank bank;
    if (load_bank(a.words[0], &bank) != 0) return CLI_FAILED;
    if (!bank_whole(&bank, bank.first, bank.last)) {
        refuse(path_shown(a.words[0], 0), bank_short_refusal(bank.form));
        return CLI_FAILED;
    }
    FILE *fp;
    OutputKind kind = open_stream_output(out, &fp);
    if (kind == OUTPUT_REFUSED) return CLI_FAILED;
    if (kind == OUTPUT_STREAM) {
        bank_write_bank(fp, form, &bank, bank.first, bank.last);
        int status = finish_stream(fp, out);
        if (status == CLI_OK) names_note(form, &bank, bank.first, bank.last);
        return status;
    }
    BankWriter writer;
    if (begin_save(&writer, out, a.force, form) != 0) return CLI_FAILED;
    return finish_save(&writer, out, &bank, bank.first, bank.last) == 0 ? CLI_OK : CLI_FAILED;
}

int run_list(int argc, char **argv) {
    Args a;
    if (int r = parse_args(argc, argv, 1, &a)) return r;
    if (a.help) return fputs(current->usage, stdout), CLI_OK;
    if (a.values && a.json) return usage_error("--values and --json go one at a time");
    static Bank bank;
    if (load_bank(a.words[0], &bank) != 0) return CLI_FAILED;
    char name[BANK_NAME_SIZE * 4 + 1];
    int listed = 0;
    if (a.json) fputs("[", stdout);
    for (int v = bank.first; v <= bank.last; v++) {
        Voice voice;
        if (voice_from_bank(&voice, &bank, v) != 0) continue;
        name_text(voice.name, a.json, name, sizeof name);
        if (a.json) {
            printf("%s\n  {\"number\": %d, \"name\": \"%s\", \"values\": {", listed ? "," : "", v,
                   name);
            for (int i = 0; i < PARAM_COUNT; i++)
                printf("%s\"%s\": %d", i ? ", " : "", param_table[i].name, voice.values[i]);
            // The values above their parameter's range, by name, when there are any.
            int over = 0;
            for (int i = 0; i < PARAM_COUNT; i++) {
                if (voice.values[i] <= param_table[i].max) continue;
                printf("%s\"%s\": true", over++ ? ", " : "}, \"over\": {", param_table[i].name);
            }
            fputs("}}", stdout);
        } else {
            printf("%d  %s", v, name);
            // A value above its parameter's range is marked with a "!" after it.
            for (int i = 0; a.values && i < PARAM_COUNT; i++)
                printf("\t%d%s", voice.values[i], voice.values[i] > param_table[i].max ? "!" : "");
            fputs("\n", stdout);
        }
        listed++;
    }
    if (a.json) fputs(listed ? "\n]\n" : "]\n", stdout);
    if (!bank_whole(&bank, bank.first, bank.last)) {
        refuse(path_shown(a.words[0], 0), bank_short_refusal(bank.form));
        return CLI_FAILED;
    }
    return CLI_OK;
}

int run_print(int argc, char **argv) {
    Args a;
    if (int r = parse_args(argc, argv, 1, &a)) return r;
    if (a.help) return fputs(current->usage, stdout), CLI_OK;
    int only = -1;
    if (a.voice && (only = voice_number(a.voice)) < 0)
        return usage_error("--voice wants a voice number 0-99: %s", a.voice);
    static Bank bank;
    if (load_bank(a.words[0], &bank) != 0) return CLI_FAILED;
    int first = only < 0 ? bank.first : only;
    int last = only < 0 ? bank.last : only;
    if (first < bank.first || last > bank.last) {
        say("file %s has voices from %d to %d", path_shown(a.words[0], 0), bank.first, bank.last);
        return CLI_FAILED;
    }
    static char sheet[PATCH_SHEET_MAX];
    for (int v = first; v <= last; v++) {
        Voice voice;
        if (voice_from_bank(&voice, &bank, v) != 0) continue;
        // The sheet's name is the voice's, as far as it goes; a blank one prints as the
        // name prompt's default, a single space.
        char name[BANK_NAME_SIZE + 1];
        size_t len = strnlen(voice.name, BANK_NAME_SIZE);
        while (len > 0 && voice.name[len - 1] == ' ') len--;
        memcpy(name, voice.name, len);
        name[len] = 0;
        int n = format_patch_sheet(len ? name : " ", &voice, sheet);
        fwrite(sheet, 1, (size_t)n, stdout);
    }
    if (!bank_whole(&bank, first, last)) {
        refuse(path_shown(a.words[0], 0), bank_short_refusal(bank.form));
        return CLI_FAILED;
    }
    return CLI_OK;
}

int run_diff(int argc, char **argv) {
    Args a;
    if (int r = parse_args(argc, argv, 2, &a)) return r;
    if (a.help) return fputs(current->usage, stdout), CLI_OK;
    static Bank bank;
    Voice left, right;
    // Trouble is 2, apart from the 1 of voices that differ.
    if (file_voice(a.words[0], &left, &bank) != 0 || file_voice(a.words[1], &right, &bank) != 0)
        return CLI_USAGE;
    int differ = 0;
    for (int i = 0; i < PARAM_COUNT; i++) {
        if (left.values[i] == right.values[i]) continue;
        printf("%s: %d -> %d\n", param_table[i].name, left.values[i], right.values[i]);
        differ = 1;
    }
    return differ ? CLI_FAILED : CLI_OK;
}

}  // namespace cmdline
