/* The machine's floor of the direct export: one plain C process, none of our libraries. The
 * server's own price query (the SELECT of GetListaPreco for every region, buyer and list of the
 * period) stepped through the SQLite C API, the payment terms' DOS codes mapped from a table held
 * in memory, a row with a term that has no DOS code skipped as the export rejects it, and the same
 * dBase records written with stdio into a copy of the template, synced as the export syncs its
 * table. The bench compares its table with the export's byte for byte (from byte 4: bytes 1-3
 * hold the day it was written).
 *   xplbench_plainfloor --sqlite FILE --template U400.dbf --out FOLDER [--from YYYY-MM-DD]
 *                       [--to YYYY-MM-DD] [--central CODE]
 * Prints "plain_rows=N plain_s=S". */
#define _POSIX_C_SOURCE 200809L
#include <math.h>
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* The price query of the server (appserver/listapreco.cpp) for all regions, buyers and lists,
 * both ends of the period given. The bench's byte-for-byte comparison shows when they part. */
static const char kSql[] =
    "SELECT C.CDPRODUTO, PR.CDMARCA, PR.CDMARCA2, F.IDPESSOA, F.NRCGCCPF, R.CDREGIAO, "
    "COALESCE(R.DTINIVALREG, P.DTINIVALLIST), COALESCE(R.DTFINVALREG, P.DTFINVALLIST), "
    "C.VRPRECUNIT, C.VRPRECECON, C.PCICMS, C.PCREDUCAO, C.PCIPI, C.PCDESCONTO, C.IDTIPOFRETE, C.DTULTATU, "
    "C.CDFORMAPGTO1, C.CDFORMAPGTO2, C.CDFORMAPGTO3, C.CDFORMAPGTO4, C.CDFORMAPGTO5, C.CDFORMAPGTO6, "
    "C.NRCOLEPRECO, PR.NMPRODUTO, F.NMRAZSOCFORN "
    "FROM PRELISTAREGIAO R "
    "CROSS JOIN PRELISTA P "
    "CROSS JOIN COLETAPRECO C "
    "JOIN PRODUTO PR ON PR.CDPRODUTO = C.CDPRODUTO "
    "JOIN FORNECEDOR F ON F.CDFORNECED = C.CDFORNECED "
    "WHERE P.NRSEQPRELIST = R.NRSEQPRELIST AND C.NRSEQPRELIST = R.NRSEQPRELIST AND P.CDFILIAL = ?"
    " AND COALESCE(R.DTINIVALREG, P.DTINIVALLIST) <= ?"
    " AND COALESCE(R.DTFINVALREG, P.DTFINVALLIST) >= ?"
    " ORDER BY R.CDREGIAO, R.NRSEQPRELIST, C.NRCOLEPRECO";

/* The table's fields filled from columns 0-21, in column order; the rest stay blank. */
static const char *const kColumns[22] = {
    "CODIGENE", "CODIMARC", "COD2MARC", "PESSOAFJ", "CGCFORNE", "REGIONAL", "IVALIDAD", "VALIDADE",
    "PRECUNIT", "PRECECON", "PERCICMS", "PERCREDU", "PERCIPI",  "PERCDESC", "TIPOFRET", "DTULTATU",
    "CNDPGTO1", "CNDPGTO2", "CNDPGTO3", "CNDPGTO4", "CNDPGTO5", "CNDPGTO6"};
enum
{
    kFirstTerm = 16,
    kTerms = 6,
    kMaxTerms = 4096
};

struct Field
{
    char type;
    int offset; /* in the record */
    int length;
    int decimals;
};

struct Term
{
    char *code;
    char dos[8]; /* the DOS code cut to three characters, UTF-8 */
    int hasDos;
};

static void die(const char *what, sqlite3 *db)
{
    fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : "failed");
    exit(1);
}

/* CP850 bytes of U+00A0..U+00FF; 0 where the code page has no such character. */
static const unsigned char kCp850[96] = {
    0xFF, 0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xDD, 0xF5, 0xF9, 0xB8, 0xA6, 0xAE, 0xAA, 0xF0, 0xA9, 0xEE,
    0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7, 0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8,
    0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8,
    0xD1, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8, 0xE1,
    0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0xD0, 0xA4, 0x95, 0xA2, 0x93, 0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98};

/* A text column: at most `length` characters, CP850, padded with blanks. */
static void putText(char *out, int length, const unsigned char *text, int size)
{
    int used = 0, k = 0;
    while (k < size && used < length) {
        unsigned c = text[k];
        if (c < 0x80) {
            out[used++] = (char)c;
            ++k;
            continue;
        }
        unsigned cp = 0;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        cp = c & (0x3F >> extra);
        for (int e = 1; e <= extra && k + e < size; ++e)
            cp = cp << 6 | (text[k + e] & 0x3F);
        k += extra + 1;
        out[used++] = cp >= 0xA0 && cp <= 0xFF && kCp850[cp - 0xA0] ? (char)kCp850[cp - 0xA0] : '?';
    }
    memset(out + used, ' ', (size_t)(length - used));
}

/* A number right-aligned with `decimals` digits, rounded half away from zero on its decimal form. */
static void putNumber(char *out, int length, int decimals, double value)
{
    static const double scale[] = {1, 10, 100, 1000, 10000, 100000, 1e6, 1e7, 1e8};
    char text[64];
    int size = 0;
    const double scaled = value * scale[decimals];
    const double whole = round(scaled);
    if (fabs(scaled - whole) <= 1e-7 * fmax(1.0, fabs(scaled)) && fabs(whole) < 9e15) {
        /* No more decimals than the field has: the integer of the scaled value, a point put in. */
        long long n = llabs((long long)whole);
        char digits[32];
        int d = 0;
        do {
            digits[d++] = (char)('0' + n % 10);
            n /= 10;
        } while (n > 0 || d <= decimals);
        if (whole < 0)
            text[size++] = '-';
        while (d > 0) {
            if (d == decimals)
                text[size++] = '.';
            text[size++] = digits[--d];
        }
    } else {
        /* More decimals: round the 15-digit text, as the table does with the shortest form. */
        char exact[64];
        const int wholeDigits = fabs(value) >= 1 ? (int)floor(log10(fabs(value))) + 1 : 0;
        const int precision = wholeDigits < 15 - decimals ? 15 - wholeDigits : decimals + 1;
        snprintf(exact, sizeof exact, "%.*f", precision, value);
        char *point = strchr(exact, '.');
        int keep = (int)(point - exact) + 1 + decimals;
        int up = exact[keep] >= '5';
        exact[decimals ? keep : keep - 1] = '\0';
        for (int i = (int)strlen(exact) - 1; up && i >= 0; --i) {
            if (exact[i] == '.' || exact[i] == '-')
                continue;
            if (exact[i] == '9') {
                exact[i] = '0';
            } else {
                ++exact[i];
                up = 0;
            }
        }
        if (up) { /* 9.99 -> 10.00: one more digit in front */
            int sign = exact[0] == '-';
            memmove(exact + sign + 1, exact + sign, strlen(exact + sign) + 1);
            exact[sign] = '1';
        }
        size = (int)strlen(exact);
        memcpy(text, exact, (size_t)size);
    }
    if (size > length) {
        fprintf(stderr, "number %.17g does not fit N(%d,%d)\n", value, length, decimals);
        exit(1);
    }
    memset(out, ' ', (size_t)(length - size));
    memcpy(out + length - size, text, (size_t)size);
}

/* A date column 'YYYY-MM-DD...' as YYYYMMDD. */
static void putDate(char *out, const unsigned char *text, int size)
{
    if (size < 10 || text[4] != '-' || text[7] != '-') {
        fprintf(stderr, "date '%.*s' not in the form YYYY-MM-DD\n", size, (const char *)text);
        exit(1);
    }
    memcpy(out, text, 4);
    memcpy(out + 4, text + 5, 2);
    memcpy(out + 6, text + 8, 2);
}

static const char *option(int argc, char **argv, const char *name, const char *fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

int main(int argc, char **argv)
{
    const char *database = option(argc, argv, "--sqlite", NULL);
    const char *templatePath = option(argc, argv, "--template", NULL);
    const char *folder = option(argc, argv, "--out", NULL);
    const char *from = option(argc, argv, "--from", "2030-01-01");
    const char *to = option(argc, argv, "--to", "2030-12-31");
    const char *central = option(argc, argv, "--central", "0001");
    if (!database || !templatePath || !folder) {
        fprintf(stderr, "usage: %s --sqlite FILE --template U400.dbf --out FOLDER\n", argv[0]);
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);

    /* The template's header: its length, the record's length and the fields' places. */
    FILE *in = fopen(templatePath, "rb");
    unsigned char head[32];
    if (!in || fread(head, 1, 32, in) != 32) {
        fprintf(stderr, "cannot read %s\n", templatePath);
        return 1;
    }
    const int headerLength = head[8] | head[9] << 8;
    const int recordLength = head[10] | head[11] << 8;
    unsigned char *header = malloc((size_t)headerLength);
    memcpy(header, head, 32);
    if (fread(header + 32, 1, (size_t)headerLength - 32, in) != (size_t)headerLength - 32) {
        fprintf(stderr, "short header in %s\n", templatePath);
        return 1;
    }
    fclose(in);
    struct Field fields[22];
    memset(fields, 0, sizeof fields);
    for (int at = 32, offset = 1; at + 32 <= headerLength && header[at] != 0x0D; at += 32) {
        char name[12] = {0};
        memcpy(name, header + at, 11);
        for (int c = 0; c < 22; ++c) {
            if (strcmp(name, kColumns[c]) == 0) {
                fields[c].type = (char)header[at + 11];
                fields[c].offset = offset;
                fields[c].length = header[at + 16];
                fields[c].decimals = header[at + 17];
            }
        }
        offset += header[at + 16];
    }
    for (int c = 0; c < 22; ++c) {
        if (!fields[c].type) {
            fprintf(stderr, "field %s missing in %s\n", kColumns[c], templatePath);
            return 1;
        }
    }

    sqlite3 *db = NULL;
    if (sqlite3_open_v2(database, &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK)
        die("open", db);
    /* The payment terms' DOS codes, read once. */
    static struct Term terms[kMaxTerms];
    int termCount = 0;
    sqlite3_stmt *read = NULL;
    if (sqlite3_prepare_v2(db, "SELECT CDFORMAPGTO, CDFORMAPGTODOS FROM FORMAPGTO", -1, &read, NULL) !=
        SQLITE_OK)
        die("prepare", db);
    while (sqlite3_step(read) == SQLITE_ROW && termCount < kMaxTerms) {
        struct Term *term = &terms[termCount++];
        term->code = strdup((const char *)sqlite3_column_text(read, 0));
        term->hasDos = sqlite3_column_type(read, 1) != SQLITE_NULL;
        if (term->hasDos) {
            const unsigned char *dos = sqlite3_column_text(read, 1);
            int k = 0, chars = 0;
            while (dos[k] && chars < 3 && k < 7) { /* three characters, whole UTF-8 sequences */
                int step = dos[k] < 0x80 ? 1 : dos[k] >= 0xF0 ? 4 : dos[k] >= 0xE0 ? 3 : 2;
                if (k + step > 7)
                    break;
                k += step;
                ++chars;
            }
            memcpy(term->dos, dos, (size_t)k);
            term->dos[k] = '\0';
        }
    }
    sqlite3_finalize(read);

    sqlite3_stmt *query = NULL;
    if (sqlite3_prepare_v2(db, kSql, -1, &query, NULL) != SQLITE_OK)
        die("prepare", db);
    sqlite3_bind_text(query, 1, central, -1, SQLITE_STATIC);
    sqlite3_bind_text(query, 2, to, -1, SQLITE_STATIC);
    sqlite3_bind_text(query, 3, from, -1, SQLITE_STATIC);

    char path[4096];
    snprintf(path, sizeof path, "%s/U400.dbf", folder);
    FILE *out = fopen(path, "wb");
    if (!out) {
        fprintf(stderr, "cannot create %s\n", path);
        return 1;
    }
    static char buffer[1 << 20];
    setvbuf(out, buffer, _IOFBF, sizeof buffer);
    fwrite(header, 1, (size_t)headerLength, out);
    char *record = malloc((size_t)recordLength);
    uint32_t rows = 0;
    int rc;
    while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
        const struct Term *dos[kTerms] = {0};
        int rejected = 0;
        for (int t = 0; t < kTerms; ++t) {
            if (sqlite3_column_type(query, kFirstTerm + t) == SQLITE_NULL)
                continue;
            const char *code = (const char *)sqlite3_column_text(query, kFirstTerm + t);
            const struct Term *found = NULL;
            for (int k = 0; k < termCount && !found; ++k)
                if (strcmp(terms[k].code, code) == 0)
                    found = &terms[k];
            if (!found || !found->hasDos)
                rejected = 1;
            dos[t] = found;
        }
        if (rejected)
            continue;
        memset(record, ' ', (size_t)recordLength);
        for (int c = 0; c < 22; ++c) {
            const struct Field *field = &fields[c];
            char *place = record + field->offset;
            if (c >= kFirstTerm) {
                if (dos[c - kFirstTerm])
                    putText(place, field->length, (const unsigned char *)dos[c - kFirstTerm]->dos,
                            (int)strlen(dos[c - kFirstTerm]->dos));
                continue;
            }
            if (sqlite3_column_type(query, c) == SQLITE_NULL)
                continue;
            if (field->type == 'N')
                putNumber(place, field->length, field->decimals, sqlite3_column_double(query, c));
            else if (field->type == 'D')
                putDate(place, sqlite3_column_text(query, c), sqlite3_column_bytes(query, c));
            else
                putText(place, field->length, sqlite3_column_text(query, c), sqlite3_column_bytes(query, c));
        }
        fwrite(record, 1, (size_t)recordLength, out);
        ++rows;
    }
    if (rc != SQLITE_DONE)
        die("step", db);
    sqlite3_finalize(query);
    sqlite3_close(db);
    fputc(0x1A, out);
    /* The header's record count and the day of writing. */
    time_t now = time(NULL);
    struct tm day;
    localtime_r(&now, &day);
    unsigned char stamp[7] = {(unsigned char)day.tm_year,        (unsigned char)(day.tm_mon + 1),
                              (unsigned char)day.tm_mday,        (unsigned char)(rows & 0xFF),
                              (unsigned char)(rows >> 8 & 0xFF), (unsigned char)(rows >> 16 & 0xFF),
                              (unsigned char)(rows >> 24)};
    if (fseek(out, 1, SEEK_SET) != 0 || fwrite(stamp, 1, sizeof stamp, out) != sizeof stamp ||
        fflush(out) != 0 || fsync(fileno(out)) != 0 || fclose(out) != 0) {
        fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    printf("plain_rows=%u plain_s=%.3f\n", rows,
           (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9);
    return 0;
}
