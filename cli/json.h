// The command line's one JSON writer, for list --json and library find --json: values
// written in order into a stream, each string escaped in one place, the commas between
// members put in by the writer. The outermost array or object holds each member on a
// line of its own, two spaces in; those within it stay on their line, ", " between
// members. For cli/ alone.
#pragma once

#include <cstdio>

enum {
    JSON_DEPTH_MAX = 8,  // arrays and objects open at once
};

// One JSON text under way.
struct JsonWriter {
    FILE *fp;                     // where it goes
    int depth;                    // arrays and objects open
    char closer[JSON_DEPTH_MAX];  // ']' or '}' for each one open, outermost first
    int members[JSON_DEPTH_MAX];  // the members written so far into each one open
    int keyed;                    // a key was just written: its value comes next
};

// Begins a JSON text on fp.
void json_begin(JsonWriter *w, FILE *fp);
// Opens an array or an object as the next value; json_close ends it. At most
// JSON_DEPTH_MAX are open at once (one deeper is opened but neither closed nor counted).
void json_open_array(JsonWriter *w);
void json_open_object(JsonWriter *w);
// Closes the innermost array or object; the outermost ends its line.
void json_close(JsonWriter *w);
// Writes the key of an object's next member; its value is the next one written.
void json_key(JsonWriter *w, const char *key);
// Write one value: text as a string (quotes, backslashes and control bytes escaped; other
// bytes as they are), a whole number, true or false.
void json_string(JsonWriter *w, const char *text);
void json_int(JsonWriter *w, long long n);
void json_bool(JsonWriter *w, int yes);
