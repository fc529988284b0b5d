// The subcommands that talk to the synthesizer: backup, and restore with its --verify.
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

// Asks for each of the programs dest.. back and compares it with the voices first..last
// of the bank sent there. Every program that differs is said. Returns CLI_OK when all
// match, CLI_FAILED when some differ, CLI_INTERRUPTED when SIGINT stopped it first.
int verify_stored(Cli *cli, const Bank *bank, int first, int last, int dest) {
    cli->what = "verify";
    Transfer t = {.first = first,
                  .last = last,
                  .program = dest,
                  .begin = nullptr,
                  .progress = transfer_shown,
                  .stop = transfer_interrupted,
                  .ctx = cli};
    TransferStatus status = transfer_verify(bank, &t);
    progress_end(cli);
    if (status == TRANSFER_STOPPED) {
        if (t.done == 0)
            say("verify stopped before the first program");
        else
            say("verify stopped after program %d", dest + t.done - 1);
        return CLI_INTERRUPTED;
    }
    if (status == TRANSFER_DONE) return CLI_OK;
    say("verify: %d of %d programs differ", t.differ, last - first + 1);
    return CLI_FAILED;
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
    if (dest > VOICE_LAST - (last - first)) {
        say("%d voices do not fit from program %d: the last start is %d", last - first + 1, dest,
            VOICE_LAST - (last - first));
        return CLI_FAILED;
    }
    if (start_link(cli) != 0) return CLI_USAGE;

    cli->what = "restore";
    Transfer t = {.first = first,
                  .last = last,
                  .program = dest,
                  .begin = nullptr,
                  .progress = transfer_shown,
                  .stop = transfer_interrupted,
                  .ctx = cli};
    if (transfer_store(&bank, &t) == TRANSFER_STOPPED) {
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
    // An interrupt after the last store stops nothing but the verify.
    return a.verify ? verify_stored(cli, &bank, first, last, dest) : CLI_OK;
}

}  // namespace cmdline
