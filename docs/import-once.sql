-- viscboard: imports and auto-QCs that run once per analyser line, for the lab's SQL Server.
--
-- Why: when the connection to the server is cut, or the server does not answer in time, after
-- the board has sent an import, the board cannot know whether the server recorded it. It sends
-- the line again (nothing may be lost), and the lab's import_KV40 / import_KV100 record every
-- call: one reading would then be stored twice, and the auto-QC would compare it with itself.
--
-- The same holds for the auto-QC: asked again after a lost answer, labtrack_AutoQC would run
-- again, and a rerun it opened the first time could be judged anew.
--
-- What this adds, beside the lab's procedures and without changing them:
--   dbo.viscboard_imported_lines         one row per line imported, with the answer it got;
--   dbo.import_KV40_once                 import_KV40 with one more parameter, @line_id;
--   dbo.import_KV100_once                import_KV100 likewise;
--   dbo.viscboard_qc_lines               one row per line whose auto-QC ran, with its answer;
--   dbo.labtrack_AutoQC_once             labtrack_AutoQC with @line_id, the identity of the
--                                        line whose import it follows;
--   dbo.viscboard_purge_imported_lines   drops the rows of lines older than @keep_days.
-- A call whose @line_id was imported (or QC'd) before gets the first answer back and records
-- (runs) nothing. With both, the board needs nothing of its own on disk before a call: after
-- any crash or power cut it sends again from its last durable point, and every repeat is
-- answered as the first time.
-- @line_id is the board's own: a random token of the work file (drawn when the board first
-- sees it), the line's number and a hash of the line, at most 100 characters. No two work
-- files share a token, so a result that repeats an earlier one (a rerun that prints the same
-- flow time and value) is a new line and is recorded.
--
-- Where: the lab database, the one that holds import_KV40, import_KV100 and labtrack_AutoQC.
-- The boards call Lab.dbo.import_KV40_once, Lab.dbo.import_KV100_once and
-- lab.dbo.labtrack_AutoQC_once, so the database is named Lab (the USE below); where the lab's
-- is named otherwise, change the USE line and tell the board's developers: the boards' calls
-- name Lab.
--
-- Rights: installing takes CREATE TABLE and CREATE PROCEDURE in the database and ALTER on the
-- dbo schema (db_ddladmin, or db_owner). Running takes EXECUTE on the three *_once procedures for
-- the account in the boards' connection string (the GRANTs at the end); ownership chaining
-- from dbo gives them the table and the lab's procedures. The purge needs EXECUTE on its
-- procedure for the account of the job that runs it.
--
-- Safe to run twice: the table and its index are made only when missing, the procedures are
-- replaced (CREATE OR ALTER), and no row is touched. It needs SQL Server 2016 SP1 or later (CREATE OR ALTER).
--
-- Install (a DBA, once), then set in each board's settings file:
--   [Database]
--   LineIdentity=true
-- The board then calls the *_once procedures instead of the lab's. A lab that installed an
-- earlier version of this script (the imports alone) runs it again before the boards are
-- upgraded: with LineIdentity=true they call labtrack_AutoQC_once too (viscboard --check lists
-- what is missing).
--
-- Keeping the table small: a line's row is needed until every doubt about it is resolved,
-- which takes minutes, at most days (a board off over a holiday). Schedule the purge, for
-- instance daily in a SQL Server Agent job step:
--   EXEC dbo.viscboard_purge_imported_lines @keep_days = 90;
-- (the embedded lab database of the boards does the same by itself, Database/LineIdentityDays).
--
-- Remove: first set LineIdentity=false (or remove the key) in every board's settings and
-- restart the boards, so that none calls the *_once procedures any more; then
--   DROP PROCEDURE dbo.import_KV40_once, dbo.import_KV100_once, dbo.labtrack_AutoQC_once,
--                  dbo.viscboard_purge_imported_lines;
--   DROP TABLE dbo.viscboard_imported_lines, dbo.viscboard_qc_lines;
--
-- Before installing, check against the lab's own procedures; these are the script's limits:
--   * the parameter types below: change them to those of import_KV40 / import_KV100;
--   * the answer's columns are taken by position: the board reads STATUS, RUN_NO and LAB_ID of
--     the first row, and INSERT ... EXEC puts the procedure's columns into @answer in the
--     order the procedure selects them. If the lab's procedure answers other columns, or in
--     another order, list them in @answer in its order. The same for labtrack_AutoQC, whose
--     RUN_NO the board reads (@answer below has RUN_NO, then STATUS);
--   * INSERT ... EXEC cannot nest: if the lab's procedure itself uses INSERT ... EXEC, wrap it
--     another way (an output table the procedure fills) and keep the rest of this script;
--   * a lab procedure that rolls back a transaction of its own inside INSERT ... EXEC fails
--     the whole call (error 3915 or 266): the board then retries the line and shows the error;
--     such a procedure needs the output-table form as well.

USE Lab;
GO

SET ANSI_NULLS ON;
SET QUOTED_IDENTIFIER ON;
GO

IF OBJECT_ID(N'dbo.viscboard_imported_lines', N'U') IS NULL
CREATE TABLE dbo.viscboard_imported_lines (
    line_id     varchar(100) NOT NULL CONSTRAINT PK_viscboard_imported_lines PRIMARY KEY,
    status      varchar(50)  NOT NULL,
    run_no      int          NULL,
    lab_id      int          NULL,
    imported_at datetime2(3) NOT NULL
        CONSTRAINT DF_viscboard_imported_lines_at DEFAULT sysutcdatetime()
);
GO

-- What the purge scans.
IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_viscboard_imported_lines_at'
               AND object_id = OBJECT_ID(N'dbo.viscboard_imported_lines'))
CREATE INDEX IX_viscboard_imported_lines_at ON dbo.viscboard_imported_lines (imported_at);
GO

CREATE OR ALTER PROCEDURE dbo.import_KV40_once
    @kv40c     varchar(50),
    @labnumber varchar(20),
    @filename  varchar(50),
    @labcode   varchar(20),
    @bath      int,
    @tube      int,
    @duration  decimal(12, 3),
    @empnum    int,
    @line_id   varchar(100)
AS
BEGIN
    SET NOCOUNT ON;
    SET XACT_ABORT ON; -- any error rolls the whole import back: then nothing is recorded
    DECLARE @answer TABLE (STATUS varchar(50), RUN_NO int, LAB_ID int);
    BEGIN TRANSACTION;
    -- The line's key stays locked to the end of the transaction: a second board, or a repeat
    -- sent while the first still runs, waits here and then finds the first answer.
    INSERT INTO @answer
        SELECT status, run_no, lab_id FROM dbo.viscboard_imported_lines WITH (UPDLOCK, HOLDLOCK)
        WHERE line_id = @line_id;
    IF NOT EXISTS (SELECT 1 FROM @answer)
    BEGIN
        INSERT INTO @answer
            EXEC dbo.import_KV40 @kv40c = @kv40c, @labnumber = @labnumber,
                 @filename = @filename, @labcode = @labcode, @bath = @bath, @tube = @tube,
                 @duration = @duration, @empnum = @empnum;
        -- An import answered with no rows recorded nothing: it is not remembered.
        INSERT INTO dbo.viscboard_imported_lines (line_id, status, run_no, lab_id)
            SELECT TOP (1) @line_id, STATUS, RUN_NO, LAB_ID FROM @answer;
    END
    COMMIT TRANSACTION;
    SELECT TOP (1) STATUS, RUN_NO, LAB_ID FROM @answer;
END
GO

CREATE OR ALTER PROCEDURE dbo.import_KV100_once
    @kv100c    varchar(50),
    @labnumber varchar(20),
    @filename  varchar(50),
    @labcode   varchar(20),
    @bath      int,
    @tube      int,
    @duration  decimal(12, 3),
    @empnum    int,
    @line_id   varchar(100)
AS
BEGIN
    SET NOCOUNT ON;
    SET XACT_ABORT ON;
    DECLARE @answer TABLE (STATUS varchar(50), RUN_NO int, LAB_ID int);
    BEGIN TRANSACTION;
    INSERT INTO @answer
        SELECT status, run_no, lab_id FROM dbo.viscboard_imported_lines WITH (UPDLOCK, HOLDLOCK)
        WHERE line_id = @line_id;
    IF NOT EXISTS (SELECT 1 FROM @answer)
    BEGIN
        INSERT INTO @answer
            EXEC dbo.import_KV100 @kv100c = @kv100c, @labnumber = @labnumber,
                 @filename = @filename, @labcode = @labcode, @bath = @bath, @tube = @tube,
                 @duration = @duration, @empnum = @empnum;
        INSERT INTO dbo.viscboard_imported_lines (line_id, status, run_no, lab_id)
            SELECT TOP (1) @line_id, STATUS, RUN_NO, LAB_ID FROM @answer;
    END
    COMMIT TRANSACTION;
    SELECT TOP (1) STATUS, RUN_NO, LAB_ID FROM @answer;
END
GO

IF OBJECT_ID(N'dbo.viscboard_qc_lines', N'U') IS NULL
CREATE TABLE dbo.viscboard_qc_lines (
    line_id  varchar(100) NOT NULL CONSTRAINT PK_viscboard_qc_lines PRIMARY KEY,
    run_no   int          NULL,
    status   varchar(50)  NULL,
    asked_at datetime2(3) NOT NULL CONSTRAINT DF_viscboard_qc_lines_at DEFAULT sysutcdatetime()
);
GO

IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = N'IX_viscboard_qc_lines_at'
               AND object_id = OBJECT_ID(N'dbo.viscboard_qc_lines'))
CREATE INDEX IX_viscboard_qc_lines_at ON dbo.viscboard_qc_lines (asked_at);
GO

-- The answer is kept with the line's identity in the QC's own transaction: either the QC ran
-- and its answer is kept, or neither. A QC answered with no rows is not remembered, so that it
-- runs when it is asked again.
CREATE OR ALTER PROCEDURE dbo.labtrack_AutoQC_once
    @lab_id       int,
    @test_group   varchar(20),
    @returnStatus varchar(1),
    @line_id      varchar(100)
AS
BEGIN
    SET NOCOUNT ON;
    SET XACT_ABORT ON;
    DECLARE @answer TABLE (RUN_NO int, STATUS varchar(50));
    BEGIN TRANSACTION;
    INSERT INTO @answer
        SELECT run_no, status FROM dbo.viscboard_qc_lines WITH (UPDLOCK, HOLDLOCK)
        WHERE line_id = @line_id;
    IF NOT EXISTS (SELECT 1 FROM @answer)
    BEGIN
        INSERT INTO @answer
            EXEC dbo.labtrack_AutoQC @lab_id = @lab_id, @test_group = @test_group,
                 @returnStatus = @returnStatus;
        INSERT INTO dbo.viscboard_qc_lines (line_id, run_no, status)
            SELECT TOP (1) @line_id, RUN_NO, STATUS FROM @answer;
    END
    COMMIT TRANSACTION;
    SELECT TOP (1) RUN_NO, STATUS FROM @answer;
END
GO

-- Drops the identities of lines imported (or QC'd) more than @keep_days ago, in batches, so
-- that the boards' calls never wait long behind it. Returns how many rows it dropped.
CREATE OR ALTER PROCEDURE dbo.viscboard_purge_imported_lines
    @keep_days int = 90
AS
BEGIN
    SET NOCOUNT ON;
    IF @keep_days IS NULL OR @keep_days < 1
    BEGIN
        RAISERROR(N'@keep_days must be 1 or more', 16, 1);
        RETURN;
    END
    DECLARE @before datetime2(3) = DATEADD(day, -@keep_days, sysutcdatetime());
    DECLARE @dropped int = 0, @n int = 1;
    WHILE @n > 0
    BEGIN
        DELETE TOP (5000) FROM dbo.viscboard_imported_lines WHERE imported_at < @before;
        SET @n = @@ROWCOUNT;
        SET @dropped += @n;
    END
    SET @n = 1;
    WHILE @n > 0
    BEGIN
        DELETE TOP (5000) FROM dbo.viscboard_qc_lines WHERE asked_at < @before;
        SET @n = @@ROWCOUNT;
        SET @dropped += @n;
    END
    SELECT @dropped AS dropped;
END
GO

-- For example, for the account of the boards' data source:
-- GRANT EXECUTE ON dbo.import_KV40_once TO haldovex;
-- GRANT EXECUTE ON dbo.import_KV100_once TO haldovex;
-- GRANT EXECUTE ON dbo.labtrack_AutoQC_once TO haldovex;
