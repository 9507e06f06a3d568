-- Functions the generic query texts call, so the same text runs on SQLite and PostgreSQL.
-- On SQLite the program registers the same names on every connection it opens.
-- Run after schema.sql; CREATE OR REPLACE lets the script run again on an existing database.

-- The first text unless it is NULL or empty, else the second.
CREATE OR REPLACE FUNCTION nvlstr(text, text) RETURNS text AS $$
  SELECT CASE WHEN $1 IS NULL OR $1 = '' THEN $2 ELSE $1 END
$$ LANGUAGE sql IMMUTABLE;

-- 1-based position of the second text inside the first, 0 when absent (as SQLite's INSTR).
CREATE OR REPLACE FUNCTION instr(text, text) RETURNS integer AS $$
  SELECT strpos($1, $2)
$$ LANGUAGE sql IMMUTABLE;

-- One row whose column PARAM holds the argument: lets a query join a bound parameter as a
-- table ("FROM FILIAL, PARAM(:P_CDREGIAO) P_CDREGIAO"). Not STRICT on purpose: a NULL argument
-- still gives its one row.
CREATE OR REPLACE FUNCTION param(text) RETURNS TABLE(param text) AS $$
  SELECT $1
$$ LANGUAGE sql IMMUTABLE;
