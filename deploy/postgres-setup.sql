-- The database and the role the korvela-server processes use, run once by an administrator:
--   sudo -u postgres psql -v password="'...'" -f deploy/postgres-setup.sql
-- The servers create and migrate their tables themselves at start.
CREATE ROLE korvela LOGIN PASSWORD :password;
CREATE DATABASE korvela OWNER korvela ENCODING 'UTF8' TEMPLATE template0;
