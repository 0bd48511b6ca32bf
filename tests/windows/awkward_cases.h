/* Look-ups in awkward.ini (the file beside this one) and what the Windows
 * profile calls give for each. The same table checks our own profile reader
 * and the system's GetPrivateProfileStringA / GetPrivateProfileIntA, so both
 * readers are held to one set of answers. Plain C: a Win32 test host includes
 * it too.
 *
 * The file mixes LF, CRLF and CR line ends; keep its bytes as they are. */
#ifndef VARNEX_TESTS_AWKWARD_CASES_H
#define VARNEX_TESTS_AWKWARD_CASES_H

#include <stddef.h>

#define AWKWARD_INI_NAME "awkward.ini"

typedef struct AwkwardStringCase {
    const char* section;
    const char* key;
    const char* defaultValue; /* may be NULL */
    unsigned bufferSize;      /* size of the result buffer, NUL included */
    const char* expected;     /* the result; the call returns its length */
} AwkwardStringCase;

typedef struct AwkwardIntCase {
    const char* section;
    const char* key;
    int defaultValue;
    int expected;
} AwkwardIntCase;

static const AwkwardStringCase kAwkwardStringCases[] = {
    /* names in any letter case, blanks around the asked names ignored */
    {"Plain", "Key", "d", 64, "value"},
    {"plain", "KEY", "d", 64, "value"},
    {" Plain ", "  key ", "d", 64, "value"},
    {"MIXEDCASE", "mixed", "d", 64, "mixed key"},
    {"Last", "indented KEY", "d", 64, "last value"},
    /* blanks around names and values in the file */
    {"Plain", "indented", "d", 64, "padded value"},
    {"Plain", "Tabbed", "d", 64, "tab value"},
    {"Plain", "Inner Blank", "d", 64, "two words"},
    {"Plain", "Inner  Blank", "d", 64, "d"},
    {"Spaced", "k", "d", 64, "spaced section"},
    {"[ Spaced ]", "k", "d", 64, "d"},
    /* empty values, and a line without '=' (no value: the default) */
    {"Plain", "Empty", "d", 64, ""},
    {"Plain", "Blank", "d", 64, ""},
    {"Plain", "NoEquals", "d", 64, "d"},
    {"Plain", "NoEquals", "", 64, ""},
    {"Plain", "", "d", 64, "empty name"},
    /* only the first '=' splits */
    {"Plain", "Equals", "d", 64, "a=b=c"},
    /* ';' is not a comment mark */
    {"Plain", ";Comment", "d", 64, "not special"},
    {"Plain", "Comment", "d", 64, "d"},
    /* one pair of matching quotes is stripped */
    {"Plain", "Quoted", "d", 64, "quoted value"},
    {"Plain", "Single", "d", 64, "single"},
    {"Plain", "Padded", "d", 64, " x "},
    {"Plain", "Lone", "d", 64, "\""},
    {"Plain", "QuoteOnly", "d", 64, ""},
    {"Plain", "Mismatch", "d", 64, "\"left'"},
    {"Plain", "Inner", "d", 64, "a \"b\" c"},
    /* a quoted value cut to the buffer: when the buffer holds the text but not
     * the closing quote, the last character of the text is lost as well */
    {"Plain", "Quoted", "d", 14, "quoted value"},
    {"Plain", "Quoted", "d", 13, "quoted valu"},
    {"Plain", "Quoted", "d", 12, "quoted valu"},
    {"Plain", "Quoted", "d", 5, "quot"},
    /* values cut to the buffer */
    {"Plain", "Long", "d", 64, "ABCDEFGHIJKL"},
    {"Plain", "Long", "d", 10, "ABCDEFGHI"},
    {"Plain", "Long", "d", 3, "AB"},
    {"Plain", "Long", "d", 1, ""},
    /* the first of duplicate keys and of duplicate sections */
    {"Plain", "Dup", "d", 64, "first"},
    {"Plain", "Later", "d", 64, "d"},
    /* section headers: the last ']' closes, text after it is ignored, a '['
     * line without ']' is ignored */
    {"Tricky]]x", "k", "d", 64, "last bracket"},
    {"Tricky", "k", "d", 64, "d"},
    {"Tail", "k", "d", 64, "tail"},
    {"MixedCase", "AfterBroken", "d", 64, "still in MixedCase"},
    {"MixedCase", "[Broken", "d", 64, "d"},
    {"Broken", "AfterBroken", "d", 64, "d"},
    /* lines before the first header sit in a section with the empty name */
    {"", "top", "d", 64, "before any section"},
    {"Plain", "top", "d", 64, "d"},
    /* CRLF and CR line ends, and a last line without one */
    {"CrLf", "a", "d", 64, "crlf value"},
    {"crlf", "B", "d", 64, "crlf two"},
    {"Cr", "c", "d", 64, "cr value"},
    {"Cr", "d", "d", 64, "cr two"},
    {"Last", "EOF", "d", 64, "no newline"},
    /* defaults: trailing spaces (spaces only, and never the first character)
     * and one pair of quotes stripped, cut like a value */
    {"Nope", "Key", "d", 64, "d"},
    {"Nope", "Key", NULL, 64, ""},
    {"Plain", "Missing", "fallback", 64, "fallback"},
    {"Plain", "Missing", "fallback   ", 64, "fallback"},
    {"Plain", "Missing", "fallback\t", 64, "fallback\t"},
    {"Plain", "Missing", "   ", 64, " "},
    {"Plain", "Missing", "  a  b  ", 64, "  a  b"},
    {"Plain", "Missing", "'dq'", 64, "dq"},
    {"Plain", "Missing", "longdefault", 5, "long"},
};

static const AwkwardIntCase kAwkwardIntCases[] = {
    {"Plain", "Num1", 77, 12},          /* 12abc: digits up to the first other character */
    {"Plain", "Num2", 77, 0},           /* abc: no digits */
    {"Plain", "Num3", 77, -5},
    {"Plain", "Num4", 77, 26},          /* 0x1A */
    {"Plain", "Num5", 77, 42},          /* blanks around */
    {"Plain", "Num6", 77, 7},           /* +7 */
    {"Plain", "Num7", 77, 15},          /* 0o17 */
    {"Plain", "Num8", 77, 5},           /* 0b101 */
    {"Plain", "Num9", 77, 1},           /* 4294967297 wraps to 32 bits */
    {"Plain", "Num10", 77, -16},        /* -0x10 */
    {"Plain", "Num11", 77, 0},          /* 0x without digits */
    {"Plain", "Num12", 77, 0},          /* a blank between sign and digits */
    {"Plain", "Num13", 77, 0},          /* only the first 29 characters are read */
    {"Plain", "Num14", 77, -2147483647 - 1}, /* 2147483648 */
    {"Plain", "Num15", 77, 42},         /* quotes stripped first */
    {"Plain", "Num16", 77, 0},          /* 0X is no prefix: 0, then X stops */
    {"Plain", "Num17", 77, 1},          /* 1 2 */
    {"Plain", "Num18", 77, 255},        /* 0xfFz */
    {"Plain", "Key", 77, 0},            /* text that is no number */
    {"Plain", "Quoted", 77, 0},
    {"Plain", "Empty", 77, 77},         /* empty value: the default */
    {"Plain", "Blank", 77, 77},
    {"Plain", "NoEquals", 77, 77},
    {"Plain", "Missing", 77, 77},
    {"Nope", "Num3", -3, -3},
};

#endif /* VARNEX_TESTS_AWKWARD_CASES_H */
