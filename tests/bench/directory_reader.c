/* The yardstick of tests/bench/ringhold_dir_bench.sh: a plain C reader of
 * the callback directory that prints what ringhold-dir's list, find and
 * export print, byte for byte, doing the least such a program must: the
 * whole file read at once with stdio, each line built in a buffer and
 * written with fwrite. Not a part of the system; built by the benchmark
 * with cc -O2.
 *
 *   directory_reader [--keep-partial] FILE list
 *   directory_reader [--keep-partial] FILE export
 *   directory_reader [--keep-partial] FILE find [--phone TEXT] [--name TEXT]
 *
 * Exit codes as ringhold-dir's: 0, 1 find found nothing, 2 an error.
 */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Record layout in bytes: phone 0-11, name length 12, name 13-47, date 48-55, user number 56-57.
   The name's room ends where the date begins: 12 + 1 + 35 = 48. */
#define RECORD 58
#define PHONE 12
#define NAME_ROOM 35
#define DATE_OFFSET 48
#define DATE 8
#define USER_OFFSET 56

/* The glyphs of code page 437: 00h-1Fh, then 80h-FFh; 7Fh apart. */
static const char* const low[32] = {" ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙",
                                    "♂", "♀", "♪", "♫", "☼", "►", "◄", "↕", "‼", "¶", "§",
                                    "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
/* Indexed by the byte less 80h. The last entry serves glyph() only, since make_tables shows FFh as
   an escape. */
static const char* const high[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\xc2\xa0"};

/* Each byte as ringhold-dir shows it, and the columns that takes. */
static char shown[256][5];
/* Length counts UTF-8 bytes, columns count places on the screen: é takes two bytes but one column.
   Padding must go by columns, copying by length. */
static size_t shown_len[256], shown_cols[256];

/* Each ASCII byte has its own slot, so an earlier result stays valid after later calls; the slot's
   second char is 0 from static storage and ends the string. */
static const char* glyph(int b) {
  static char ascii[256][2];
  if (b < 0x20) return low[b];
  if (b == 0x7F) return "⌂";
  if (b >= 0x80) return high[b - 0x80];
  ascii[b][0] = (char)b;
  return ascii[b];
}

/* Must run before anything is shown, measured or matched. Control bytes, 7Fh and FFh become
   escapes such as \x07, and a backslash is doubled so that it can't be taken for the start of one.
   The longest form is four chars, which with the NUL fills an entry. */
static void make_tables(void) {
  for (int b = 0; b < 256; b++) {
    if (b == '\\') {
      strcpy(shown[b], "\\\\");
    } else if (b >= 0x20 && b < 0x7F) {
      shown[b][0] = (char)b;
      shown[b][1] = 0;
    } else if (b >= 0x80 && b < 0xFF) {
      strcpy(shown[b], high[b - 0x80]);
    } else {
      sprintf(shown[b], "\\x%02X", b);
    }
    shown_len[b] = strlen(shown[b]);
    shown_cols[b] = (b >= 0x20 && b < 0xFF && b != 0x7F && b != '\\') ? 1 : shown_len[b];
  }
}

/* The add functions do not check the room left. One record has 55 bytes of phone, name and date,
   each at most four bytes once shown, so its line stays far below 4096; anything longer added here
   needs a larger buffer. */
struct line {
  char text[4096];
  size_t len;
};

static void add(struct line* l, const char* s, size_t n) {
  memcpy(l->text + l->len, s, n);
  l->len += n;
}

static void add_spaces(struct line* l, size_t n) {
  memset(l->text + l->len, ' ', n);
  l->len += n;
}

/* The visible form of `n` bytes; returns the columns it takes. */
static size_t add_shown(struct line* l, const unsigned char* p, size_t n) {
  size_t cols = 0;
  for (size_t i = 0; i < n; i++) {
    add(l, shown[p[i]], shown_len[p[i]]);
    cols += shown_cols[p[i]];
  }
  return cols;
}

/* Gives the same count as add_shown without writing, so table() can set widths before its first
   line goes out. */
static size_t cols_of(const unsigned char* p, size_t n) {
  size_t cols = 0;
  for (size_t i = 0; i < n; i++) cols += shown_cols[p[i]];
  return cols;
}

/* The stored length can be up to 255; the cap keeps reads out of the date field and within the
   copy that matches() makes. */
static size_t name_length(const unsigned char* r) {
  return r[PHONE] > NAME_ROOM ? NAME_ROOM : r[PHONE];
}

/* Low byte first: 34h 12h is 1234h, or 4660. */
static unsigned user_of(const unsigned char* r) {
  return r[USER_OFFSET] | (unsigned)r[USER_OFFSET + 1] << 8;
}

static size_t digits(unsigned long n) {
  /* Starts at 1 so that 0 counts as one digit. */
  size_t d = 1;
  while (n >= 10) {
    n /= 10;
    d++;
  }
  return d;
}

/* A phone number's digits: without "-. ()" and NUL. */
static size_t number_key(const char* s, size_t n, char* key) {
  /* Bytes other than those dropped are kept, letters included: "555-0123" gives "5550123". `key`
     needs room for `n` bytes and gets no NUL, so callers must keep the returned length. */
  size_t k = 0;
  for (size_t i = 0; i < n; i++)
    if (!strchr("-. ()", s[i]) && s[i] != 0) key[k++] = s[i];
  return k;
}

/* Changes a-z only. Bytes from 80h up stay as they are, so é and É do not match each other. */
static void upper(char* s, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (s[i] >= 'a' && s[i] <= 'z') s[i] -= 'a' - 'A';
}

/* UTF-8 text as the code page 437 bytes of its glyphs; 0 when it is none. */
static int to_cp437(const char* text, char* out) {
  size_t k = 0;
  for (const unsigned char* p = (const unsigned char*)text; *p;) {
    if (*p < 0x80) {
      out[k++] = (char)*p++;
      continue;
    }
    /* The lead byte gives the sequence length. Four-byte sequences get 0 and are refused, as no
       glyph in the tables is that long. */
    size_t n = (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : 0;
    /* A sequence cut off by the end of the text is refused before memcmp could read past it. */
    if (n == 0 || strnlen((const char*)p, n) < n) return 0;
    int found = -1;
    /* Starts at 1 because byte 0 has the blank as its glyph. For é the search stops at 82h, the
       third entry of `high`. */
    for (int b = 1; b < 256 && found < 0; b++) {
      const char* g = glyph(b);
      if (strlen(g) == n && memcmp(g, p, n) == 0) found = b;
    }
    if (found < 0) return 0;
    out[k++] = (char)found;
    p += n;
  }
  out[k] = 0;
  return 1;
}

/* A null pointer means the option was not given, and matches() then skips that test. */
static const char *phone_text, *name_text;
static char phone_key[4096], name_upper[4096], name_cp437[4096];
static size_t phone_key_len, name_upper_len, name_cp437_len;

static void prepare_queries(void) {
  if (phone_text) phone_key_len = number_key(phone_text, strlen(phone_text), phone_key);
  if (name_text) {
    strcpy(name_upper, name_text);
    name_upper_len = strlen(name_upper);
    upper(name_upper, name_upper_len);
    /* The code page form is kept only if it differs from the typed text, as it does once a
       non-ASCII glyph is in it. Otherwise its length stays 0 and matches() does not try it. */
    if (to_cp437(name_text, name_cp437) && strcmp(name_cp437, name_text) != 0) {
      name_cp437_len = strlen(name_cp437);
      upper(name_cp437, name_cp437_len);
    }
  }
}

/* Both tests must pass when both options are given; with neither, each record matches. */
static int matches(const unsigned char* r) {
  if (phone_text) {
    struct line v;
    v.len = 0;
    add_shown(&v, r, PHONE);
    /* Looks first in the phone as the table shows it, so text copied from a listing finds its
       record, escapes included. */
    int hit = memmem(v.text, v.len, phone_text, strlen(phone_text)) != NULL;
    /* A query of punctuation alone, such as "-", has an empty key, which memmem would find in
       every record. */
    if (!hit && phone_key_len > 0) {
      /* Twelve bytes are enough, since number_key only leaves bytes out. */
      char key[PHONE];
      size_t k = number_key((const char*)r, PHONE, key);
      hit = memmem(key, k, phone_key, phone_key_len) != NULL;
    }
    if (!hit) return 0;
  }
  if (name_text) {
    char name[NAME_ROOM];
    size_t n = name_length(r);
    memcpy(name, r + PHONE + 1, n);
    upper(name, n);
    /* The name is compared as raw stored bytes, first with the typed bytes and then with their
       code page 437 form. */
    if (!memmem(name, n, name_upper, name_upper_len) &&
        !(name_cp437_len && memmem(name, n, name_cp437, name_cp437_len)))
      return 0;
  }
  return 1;
}

static void pad_left_number(struct line* l, unsigned long n, size_t width) {
  char text[24];
  int len = sprintf(text, "%lu", n);
  if ((size_t)len < width) add_spaces(l, width - (size_t)len);
  add(l, text, (size_t)len);
}

/* Takes bytes for columns, which holds for the ASCII headings passed to it. */
static void pad_right_text(struct line* l, const char* s, size_t width) {
  size_t n = strlen(s);
  add(l, s, n);
  if (n < width) add_spaces(l, width - n);
}

/* The table of list and find: the records that `matches` takes (all with
 * `all`), under a heading; returns how many. */
static unsigned long table(const unsigned char* data, unsigned long count, int all) {
  /* The least widths are those of the headings: #, Phone, Name, Date, User. They also keep the
     subtractions for the heading line from going below zero. */
  size_t w[5] = {1, 5, 4, 4, 4};
  unsigned long found = 0, last = 0;
  /* The first pass only measures, since the heading needs the final widths. `last` ends as the
     highest number taken, and so the widest. */
  for (unsigned long i = 0; i < count; i++) {
    const unsigned char* r = data + i * RECORD;
    if (!all && !matches(r)) continue;
    found++;
    last = i + 1;
    size_t c = cols_of(r, PHONE);
    if (c > w[1]) w[1] = c;
    c = cols_of(r + PHONE + 1, name_length(r));
    if (c > w[2]) w[2] = c;
    c = cols_of(r + DATE_OFFSET, DATE);
    if (c > w[3]) w[3] = c;
    c = digits(user_of(r));
    if (c > w[4]) w[4] = c;
  }
  if (found == 0) return 0;
  if (digits(last) > w[0]) w[0] = digits(last);
  struct line l;
  l.len = 0;
  add_spaces(&l, w[0] - 1);
  add(&l, "#  ", 3);
  pad_right_text(&l, "Phone", w[1]);
  add(&l, "  ", 2);
  pad_right_text(&l, "Name", w[2]);
  add(&l, "  ", 2);
  pad_right_text(&l, "Date", w[3]);
  add(&l, "  ", 2);
  add_spaces(&l, w[4] - 4);
  add(&l, "User\n", 5);
  fwrite(l.text, 1, l.len, stdout);
  for (unsigned long i = 0; i < count; i++) {
    const unsigned char* r = data + i * RECORD;
    if (!all && !matches(r)) continue;
    l.len = 0;
    /* The number is the record's place in the file, not among the matches, so find and list give a
       record the same number. */
    pad_left_number(&l, i + 1, w[0]);
    add(&l, "  ", 2);
    /* The argument is evaluated first: add_shown appends the text, then add_spaces fills up the
       column behind it. The difference can't go below zero, because the first pass measured the
       same records. */
    add_spaces(&l, w[1] - add_shown(&l, r, PHONE));
    add(&l, "  ", 2);
    add_spaces(&l, w[2] - add_shown(&l, r + PHONE + 1, name_length(r)));
    add(&l, "  ", 2);
    add_spaces(&l, w[3] - add_shown(&l, r + DATE_OFFSET, DATE));
    add(&l, "  ", 2);
    pad_left_number(&l, user_of(r), w[4]);
    add(&l, "\n", 1);
    fwrite(l.text, 1, l.len, stdout);
  }
  return found;
}

/* A CSV text cell: a quote in front of what a spreadsheet takes for a
 * formula, then quoted when it holds a comma, a quote, CR or LF. */
static void add_csv_text(struct line* l, const unsigned char* p, size_t n) {
  struct line v;
  v.len = 0;
  /* Tests the first char as shown: -5 becomes '-5, while a control byte begins with the backslash
     of its escape and gets no quote. */
  if (n > 0 && strchr("=+-@\t\r", shown[p[0]][0])) add(&v, "'", 1);
  add_shown(&v, p, n);
  if (!memchr(v.text, ',', v.len) && !memchr(v.text, '"', v.len) && !memchr(v.text, '\r', v.len) &&
      !memchr(v.text, '\n', v.len)) {
    add(l, v.text, v.len);
    return;
  }
  add(l, "\"", 1);
  for (size_t i = 0; i < v.len; i++) {
    /* A quote inside the cell is doubled: a"b is written as "a""b". */
    if (v.text[i] == '"') add(l, "\"", 1);
    add(l, v.text + i, 1);
  }
  add(l, "\"", 1);
}

static void export_csv(const unsigned char* data, unsigned long count) {
  static const char hex[] = "0123456789ABCDEF";
  fputs("number,phone,phone_hex,name,date,user_record_number\r\n", stdout);
  struct line l;
  for (unsigned long i = 0; i < count; i++) {
    const unsigned char* r = data + i * RECORD;
    /* NULs at the end are left out of the phone cell; the hex cell below still holds all twelve
       bytes as 24 digits. */
    size_t phone = PHONE;
    while (phone > 0 && r[phone - 1] == 0) phone--;
    l.len = 0;
    char number[24];
    /* sprintf fills `number` while the arguments are evaluated, so the text is there when add
       copies it. */
    add(&l, number, (size_t)sprintf(number, "%lu,", i + 1));
    add_csv_text(&l, r, phone);
    add(&l, ",", 1);
    for (size_t j = 0; j < PHONE; j++) {
      l.text[l.len++] = hex[r[j] >> 4];
      l.text[l.len++] = hex[r[j] & 15];
    }
    add(&l, ",", 1);
    add_csv_text(&l, r + PHONE + 1, name_length(r));
    add(&l, ",", 1);
    add_csv_text(&l, r + DATE_OFFSET, DATE);
    add(&l, number, (size_t)sprintf(number, ",%u\r\n", user_of(r)));
    fwrite(l.text, 1, l.len, stdout);
  }
}

int main(int argc, char** argv) {
  int arg = 1, keep_partial = 0;
  if (arg < argc && strcmp(argv[arg], "--keep-partial") == 0) {
    keep_partial = 1;
    arg++;
  }
  if (argc - arg < 2) {
    fprintf(stderr, "usage: directory_reader [--keep-partial] FILE list|export|find ...\n");
    return 2;
  }
  const char *file = argv[arg], *command = argv[arg + 1];
  /* Options are taken in pairs: an unknown one is passed over with its value, a last one without a
     value is ignored, and a repeated one takes its later value. */
  for (int i = arg + 2; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--phone") == 0) phone_text = argv[i + 1];
    if (strcmp(argv[i], "--name") == 0) name_text = argv[i + 1];
  }
  make_tables();
  FILE* in = fopen(file, "rb");
  if (!in) {
    perror(file);
    return 2;
  }
  fseek(in, 0, SEEK_END);
  long size = ftell(in);
  fseek(in, 0, SEEK_SET);
  /* At least one byte is asked for, because malloc(0) may return null and an empty file would then
     look like a failure. */
  unsigned char* data = malloc(size > 0 ? (size_t)size : 1);
  if (!data || fread(data, 1, (size_t)size, in) != (size_t)size) {
    perror(file);
    return 2;
  }
  fclose(in);
  /* Rounds down, so with --keep-partial the bytes after the last whole record are left out: 120
     bytes give two records and 4 unused. */
  unsigned long count = (unsigned long)size / RECORD;
  if (size % RECORD && !keep_partial) {
    fprintf(stderr, "%s: not a whole number of records\n", file);
    return 2;
  }
  if (strcmp(command, "export") == 0) {
    export_csv(data, count);
  } else if (strcmp(command, "list") == 0) {
    printf("%s: %lu record%s\n", file, count, count == 1 ? "" : "s");
    table(data, count, 1);
  } else {
    /* Any command other than export and list is run as find. */
    prepare_queries();
    if (table(data, count, 0) == 0) {
      printf("No record of %s matches.\n", file);
      return 1;
    }
  }
  free(data);
  /* Output may still be in the stdio buffer, so a failed last write shows only here and gives exit
     code 2. */
  return fflush(stdout) == 0 ? 0 : 2;
}
