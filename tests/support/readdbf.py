#!/usr/bin/python3
# Reads dBase tables with dbfread, an implementation independent of this system, and prints
# {path: {encoding, headerCount, fields, records}} as JSON. The encoding comes from the
# language-driver byte; 0x00 is read as cp850, as the writer does.
import datetime
import json
import sys

import dbfread

DRIVERS = {0x00: "cp850", 0x01: "cp437", 0x02: "cp850", 0x03: "cp1252", 0x24: "cp860"}


def read(path):
    with open(path, "rb") as f:
        driver = f.read(32)[29]
    encoding = DRIVERS[driver]
    table = dbfread.DBF(path, encoding=encoding, char_decode_errors="strict", load=True)
    records = []
    for record in table.records:
        records.append({k: v.isoformat() if isinstance(v, datetime.date) else v for k, v in record.items()})
    return {
        "encoding": encoding,
        "headerCount": table.header.numrecords,
        "deleted": len(table.deleted),
        "fields": [[f.name, f.type, f.length, f.decimal_count] for f in table.fields],
        "records": records,
    }


print(json.dumps({path: read(path) for path in sys.argv[1:]}))
