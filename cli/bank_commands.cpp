// The subcommands on bank files: convert, list, print and diff.
#include "cli/cli_internal.h"

#include <cstdio>
#include <cstring>

#include "cli/json.h"
#include "print/print.h"

namespace cmdline {

int run_convert(Cli *cli, int argc, char **argv) {
    Args a;
    if (int r = parse_args(cli, argc, argv, 2, &a)) return r;
    if (a.help) return fputs(cli->command->usage, stdout), CLI_OK;
    const char *out = a.words[1];
    BankForm form;
    if (int r = output_form(cli, out, a.to, &form)) return r;
    static Bank bank;
    if (load_bank(cli, a.words[0], &bank) != 0) return CLI_FAILED;
    if (!bank_whole(&bank, bank.first, bank.last)) {
        refuse(path_shown(a.words[0], 0), bank_short_refusal(bank.form));
        return CLI_FAILED;
    }
    if (strcmp(a.words[0], "-") != 0) bank_own_add(a.words[0], "the bank being converted", nullptr);
    FILE *fp;
    OutputKind kind = open_stream_output(out, &fp);
    if (kind == OUTPUT_REFUSED) return CLI_FAILED;
    if (kind == OUTPUT_STREAM) {
        bank_write_bank(fp, form, &bank, bank.first, bank.last);
        int status = finish_stream(fp, out);
        if (status == CLI_OK) names_note(cli, form, &bank, bank.first, bank.last);
        return status;
    }
    BankWriter writer;
    if (begin_save(&writer, out, a.force, form) != 0) return CLI_FAILED;
    return finish_save(cli, &writer, out, &bank, bank.first, bank.last) == 0 ? CLI_OK : CLI_FAILED;
}

int run_list(Cli *cli, int argc, char **argv) {
    Args a;
    if (int r = parse_args(cli, argc, argv, 1, &a)) return r;
    if (a.help) return fputs(cli->command->usage, stdout), CLI_OK;
    if (a.values && a.json) return usage_error(cli, "--values and --json go one at a time");
    static Bank bank;
    if (load_bank(cli, a.words[0], &bank) != 0) return CLI_FAILED;
    char name[BANK_NAME_SIZE * 4 + 1];
    JsonWriter json;
    if (a.json) {
        json_begin(&json, stdout);
        json_open_array(&json);
    }
    for (int v = bank.first; v <= bank.last; v++) {
        Voice voice;
        if (voice_from_bank(&voice, &bank, v) != 0) continue;
        name_text(voice.name, name, sizeof name);
        if (a.json) {
            json_open_object(&json);
            json_key(&json, "number");
            json_int(&json, v);
            json_key(&json, "name");
            json_string(&json, name);
            json_key(&json, "values");
            json_open_object(&json);
            for (int i = 0; i < PARAM_COUNT; i++) {
                json_key(&json, param_table[i].name);
                json_int(&json, voice.values[i]);
            }
            json_close(&json);
            // The values above their parameter's range, by name, when there are any.
            int over = 0;
            for (int i = 0; i < PARAM_COUNT; i++) {
                if (voice.values[i] <= param_table[i].max) continue;
                if (over++ == 0) {
                    json_key(&json, "over");
                    json_open_object(&json);
                }
                json_key(&json, param_table[i].name);
                json_bool(&json, 1);
            }
            if (over) json_close(&json);
            json_close(&json);
        } else {
            printf("%d  %s", v, name);
            // A value above its parameter's range is marked with a "!" after it.
            for (int i = 0; a.values && i < PARAM_COUNT; i++)
                printf("\t%d%s", voice.values[i], voice.values[i] > param_table[i].max ? "!" : "");
            fputs("\n", stdout);
        }
    }
    if (a.json) json_close(&json);
    if (!bank_whole(&bank, bank.first, bank.last)) {
        refuse(path_shown(a.words[0], 0), bank_short_refusal(bank.form));
        return CLI_FAILED;
    }
    return CLI_OK;
}

int run_print(Cli *cli, int argc, char **argv) {
    Args a;
    if (int r = parse_args(cli, argc, argv, 1, &a)) return r;
    if (a.help) return fputs(cli->command->usage, stdout), CLI_OK;
    int only = -1;
    if (a.voice && (only = voice_number(a.voice)) < 0)
        return usage_error(cli, "--voice wants a voice number 0-99: %s", a.voice);
    static Bank bank;
    if (load_bank(cli, a.words[0], &bank) != 0) return CLI_FAILED;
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
        // Its bytes beyond ASCII are drawn as list draws them (the printer stream of Print
        // Patch takes them as they are).
        int n = format_patch_sheet(len ? name : " ", &voice, sheet);
        write_glyphs(stdout, sheet, (size_t)n);
    }
    if (!bank_whole(&bank, first, last)) {
        refuse(path_shown(a.words[0], 0), bank_short_refusal(bank.form));
        return CLI_FAILED;
    }
    return CLI_OK;
}

int run_diff(Cli *cli, int argc, char **argv) {
    Args a;
    if (int r = parse_args(cli, argc, argv, 2, &a)) return r;
    if (a.help) return fputs(cli->command->usage, stdout), CLI_OK;
    static Bank bank;
    Voice left, right;
    // Trouble is 2, apart from the 1 of voices that differ.
    if (file_voice(cli, a.words[0], &left, &bank) != 0 ||
        file_voice(cli, a.words[1], &right, &bank) != 0)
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
