// tonrix status: the synthesizer's programs now against what the library's last snapshot
// says they held.
#include <cstdint>
#include <cstdio>

#include "cli/cli_internal.h"
#include "cli/library_command.h"
#include "library/library.h"
#include "midi/transfer.h"

namespace cmdline {

int run_status(Cli *cli, int argc, char **argv) {
    Args a;
    if (int r = parse_args(cli, argc, argv, 0, &a)) return r;
    if (a.help) return fputs(cli->command->usage, stdout), CLI_OK;
    Library *lib = machine_library(cli);
    if (use_library(lib) != 0) return CLI_FAILED;
    int64_t voice = 0, when = 0;
    int any = 0;
    for (int p = 0; p < BANK_SLOTS && !any; p++) {
        any = library_last_held(lib, p, &voice, &when);
        if (any < 0) {
            say("%s", lib->error);
            return CLI_FAILED;
        }
    }
    if (!any) {
        say("the library holds no snapshot of the synthesizer yet: a backup makes one");
        return CLI_FAILED;
    }
    cli->replies = 1;
    if (start_link(cli) != 0) return CLI_USAGE;  // a cable that cannot be had: a set-up error
    static Bank bank;
    cli->what = "status";
    Transfer t = {.first = 0,
                  .last = VOICE_LAST,
                  .program = 0,
                  .begin = nullptr,
                  .progress = transfer_shown,
                  .stop = transfer_interrupted,
                  .ctx = cli};
    TransferStatus fetched = transfer_fetch(&bank, &t);
    progress_end(cli);
    if (fetched == TRANSFER_STOPPED) {
        say("status stopped before program %d", t.done);
        return CLI_INTERRUPTED;
    }
    if (fetched == TRANSFER_NO_REPLY) {
        say_no_reply(t.done);
        return CLI_FAILED;
    }
    int changed = 0, unknown = 0;
    for (int p = 0; p < BANK_SLOTS; p++) {
        int64_t now_id = library_voice_of(lib, bank.data[p]);
        int held = library_last_held(lib, p, &voice, &when);
        char was[LIBRARY_NAME_TEXT * 4 + 16] = "", is[LIBRARY_NAME_TEXT * 4 + 16] = "";
        LibraryHit hit;
        if (held == 1 && library_voice(lib, voice, &hit) == 0)
            shown_name(hit.name, was, sizeof was);
        if (now_id > 0 && library_voice(lib, now_id, &hit) == 0)
            shown_name(hit.name, is, sizeof is);
        if (held == 0) {
            if (!cli->quiet) printf("program %2d  in no snapshot\n", p);
        } else if (now_id != voice) {
            changed++;
            if (now_id > 0)
                printf("program %2d  changed: was %lld %s, now %lld %s\n", p, (long long)voice, was,
                       (long long)now_id, is);
            else
                printf("program %2d  changed: was %lld %s, now a voice the library does not know\n",
                       p, (long long)voice, was);
        }
        if (now_id == 0) unknown++;
    }
    // Under --quiet only the programs that changed are told, so that a run from cron
    // says nothing while the synthesizer holds what it held.
    if (!cli->quiet)
        printf(
            "%d program%s changed since the last snapshot, %d hold%s a voice the library does "
            "not know\n",
            changed, changed == 1 ? "" : "s", unknown, unknown == 1 ? "s" : "");
    return changed ? CLI_FAILED : CLI_OK;
}

}  // namespace cmdline
