// The subcommands that talk to the synthesizer: backup, and restore with its check.
#include "cli/cli_internal.h"

#include <cstdio>
#include <cstring>

#include "midi/midi.h"
#include "midi/transfer.h"

namespace cmdline {

int run_backup(Cli *cli, int argc, char **argv) {
    Args a;
    if (int r = parse_args(cli, argc, argv, 1, &a)) return r;
    if (a.help) return fputs(cli->command->usage, stdout), CLI_OK;
    int first = 0, last = VOICE_LAST;
    if (a.range && parse_range(a.range, &first, &last) != 0)
        return usage_error(cli, "--range wants voices A-B within 0-99: %s", a.range);
    const char *path = a.words[0];
    BankForm form;
    if (int r = output_form(cli, path, a.to, &form)) return r;
    // A name that can take no bank is told before the cable is attached and any voice is
    // asked for; the file is made only once every voice has come, so that nothing is left
    // beside it when the program is killed meanwhile. Standard output and a named pipe
    // are written only once every voice has come too.
    FILE *stream = nullptr;
    OutputKind kind = open_stream_output(path, &stream);
    if (kind == OUTPUT_REFUSED) return CLI_FAILED;
    static Bank bank;
    memset(&bank, 0, sizeof bank);
    cli->what = "backup";
    cli->replies = 1;
    Transfer t = {.first = first,
                  .last = last,
                  .program = first,
                  .begin = transfer_link,
                  .progress = transfer_shown,
                  .stop = transfer_interrupted,
                  .name_voices = !a.blank_names,
                  .ctx = cli};
    TransferStatus status;
    if (kind == OUTPUT_STREAM) {
        // The library names the voices and keeps its snapshot, as for a file.
        status = start_link(cli) != 0 ? TRANSFER_NOT_BEGUN
                                      : transfer_fetch_out(&bank, &t, path_shown(path, 1));
    } else
        status = transfer_save(path, a.force ? BANK_SAVE_REPLACE : BANK_SAVE_NEW, form, &bank, &t);
    if (cli->linked) progress_end(cli);
    char text[TEXT_SIZE];
    int result = CLI_FAILED;
    switch (status) {
    case TRANSFER_NOT_BEGUN:
        result = cli->cable_refused ? CLI_USAGE : CLI_FAILED;
        break;
    case TRANSFER_DONE:
        result = CLI_OK;
        if (stream) {
            bank_write_bank(stream, form, &bank, first, last);
            result = finish_stream(stream, path);
            stream = nullptr;
        }
        break;
    case TRANSFER_STOPPED:
        say("%s", save_stopped_text(text, sizeof text));
        result = CLI_INTERRUPTED;
        break;
    case TRANSFER_NO_REPLY:
        say_no_reply(first + t.done);
        break;
    case TRANSFER_FILE:
        refuse(path, bank_save_refusal(t.saved));
        break;
    default:
        break;
    }
    if (stream) fclose(stream);  // nothing was written to it
    return result;
}

int run_restore(Cli *cli, int argc, char **argv) {
    Args a;
    if (int r = parse_args(cli, argc, argv, 1, &a)) return r;
    if (a.help) return fputs(cli->command->usage, stdout), CLI_OK;
    int first = -1, last = -1, dest = -1;
    if (a.range && parse_range(a.range, &first, &last) != 0)
        return usage_error(cli, "--range wants voices A-B within 0-99: %s", a.range);
    if (a.to && (dest = voice_number(a.to)) < 0)
        return usage_error(cli, "--to wants a voice number 0-99: %s", a.to);
    const char *path = a.words[0];
    static Bank bank;
    if (load_bank(cli, path, &bank) != 0) return CLI_FAILED;
    const char *shown = path_shown(path, 0);
    if (!a.range) {
        first = bank.first;
        last = bank.last;
    }
    if (first < bank.first || last > bank.last) {
        say("file %s has voices from %d to %d, not %d-%d", shown, bank.first, bank.last, first,
            last);
        return CLI_FAILED;
    }
    if (!bank_whole(&bank, first, last)) {
        refuse(shown, bank_short_refusal(bank.form));
        return CLI_FAILED;
    }
    if (dest < 0) dest = first;
    if (dest > VOICE_LAST - (last - first))
        return usage_error(cli, "%d voices do not fit from program %d: the last start is %d",
                           last - first + 1, dest, VOICE_LAST - (last - first));
    cli->replies = !a.no_verify;
    if (start_link(cli) != 0) return CLI_USAGE;

    cli->what = "restore";
    Transfer t = {.first = first,
                  .last = last,
                  .program = dest,
                  .begin = nullptr,
                  .progress = transfer_shown,
                  .stop = transfer_interrupted,
                  .ctx = cli,
                  .check = !a.no_verify,
                  .auto_pace = midi_link.pace_auto};
    TransferStatus status = transfer_restore(&bank, &t);
    if (status == TRANSFER_STOPPED) {
        progress_end(cli);
        if (t.done == 0) {
            say("restore stopped before the first voice; nothing was sent");
        } else {
            char text[TEXT_SIZE];
            load_stopped_text(first + t.done - 1, text, sizeof text);
            size_t n = strlen(text);
            if (n > 0 && text[n - 1] == '.') text[n - 1] = 0;
            if (dest != first)
                say("%s (program %d)", text, dest + t.done - 1);
            else
                say("%s", text);
        }
        return CLI_INTERRUPTED;
    }
    progress_end(cli);
    if (t.check && t.auto_pace && !cli->quiet) {
        if (t.pace_ms == 0)
            say("pace auto: no pause was needed");
        else
            say("pace auto: a pause of %d ms held", t.pace_ms);
    }
    if (status == TRANSFER_NO_REPLY) {
        say_no_reply(dest + t.done - 1);
        return CLI_FAILED;
    }
    if (status == TRANSFER_DONE) return CLI_OK;
    // The programs that still differ, after a second store.
    char list[TEXT_SIZE * 3] = "";
    size_t at = 0;
    for (int n = 0; n < BANK_SLOTS && at + 8 < sizeof list; n++)
        if (t.differs[n])
            at += (size_t)snprintf(list + at, sizeof list - at, "%s%d", at ? ", " : "", n);
    say("verify: %d of %d programs differ, stored twice: %s", t.differ, last - first + 1, list);
    return CLI_FAILED;
}

}  // namespace cmdline
