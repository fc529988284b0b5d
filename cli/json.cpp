// The command line's JSON writer (cli/json.h says what each does).
#include "cli/json.h"

// What comes before the next value: nothing after its key; else, the comma after the
// previous member and, in the outermost array or object, the member's own line.
static void next_value(JsonWriter *w) {
    if (w->keyed) {
        w->keyed = 0;
        return;
    }
    if (w->depth == 0) return;
    int before = w->members[w->depth - 1]++;
    if (w->depth == 1)
        fputs(before ? ",\n  " : "\n  ", w->fp);
    else if (before)
        fputs(", ", w->fp);
}

// Writes text as a JSON string, quotes included.
static void quoted(FILE *fp, const char *text) {
    fputc('"', fp);
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p == '"' || *p == '\\')
            fprintf(fp, "\\%c", *p);
        else if (*p < 0x20)
            fprintf(fp, "\\u%04x", *p);
        else
            fputc(*p, fp);
    }
    fputc('"', fp);
}

static void open_one(JsonWriter *w, char opener, char closer) {
    next_value(w);
    fputc(opener, w->fp);
    if (w->depth == JSON_DEPTH_MAX) return;
    w->closer[w->depth] = closer;
    w->members[w->depth] = 0;
    w->depth++;
}

void json_begin(JsonWriter *w, FILE *fp) {
    *w = JsonWriter{.fp = fp, .depth = 0, .closer = {}, .members = {}, .keyed = 0};
}

void json_open_array(JsonWriter *w) { open_one(w, '[', ']'); }

void json_open_object(JsonWriter *w) { open_one(w, '{', '}'); }

void json_close(JsonWriter *w) {
    if (w->depth == 0) return;
    w->depth--;
    if (w->depth == 0 && w->members[0] > 0) fputc('\n', w->fp);
    fputc(w->closer[w->depth], w->fp);
    if (w->depth == 0) fputc('\n', w->fp);
}

void json_key(JsonWriter *w, const char *key) {
    next_value(w);
    quoted(w->fp, key);
    fputs(": ", w->fp);
    w->keyed = 1;
}

void json_string(JsonWriter *w, const char *text) {
    next_value(w);
    quoted(w->fp, text);
}

void json_int(JsonWriter *w, long long n) {
    next_value(w);
    fprintf(w->fp, "%lld", n);
}

void json_bool(JsonWriter *w, int yes) {
    next_value(w);
    fputs(yes ? "true" : "false", w->fp);
}
