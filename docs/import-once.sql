-- viscboard: imports that record each analyser line once, for the lab's SQL Server.
--
-- Why: when the connection to the server is cut, or the server does not answer in time, after
-- the board has sent an import, the board cannot know whether the server recorded it. It sends
-- the line again (nothing may be lost), and the lab's import_KV40 / import_KV100 record every
-- call: one reading would then be stored twice, and the auto-QC would compare it with itself.
--
-- What this adds, beside the lab's procedures and without changing them:
--   dbo.viscboard_imported_lines     one row per line imported, with the answer it got;
--   dbo.import_KV40_once             import_KV40 with one more parameter, @line_id;
--   dbo.import_KV100_once            import_KV100 likewise.
-- A call whose @line_id was imported before gets the first answer back and records nothing.
-- @line_id is the board's own: the work file's identity, the line's number and a hash of the
-- line, at most 100 characters.
--
-- Install (a DBA, once, in the lab database), then set in each board's settings file:
--   [Database]
--   LineIdentity=true
-- The board then calls the *_once procedures instead of the lab's. Remove by dropping the three
-- objects; boards without the setting call the lab's procedures as before.
--
-- Before installing, check against the lab's own procedures:
--   * the parameter types below: change them to those of import_KV40 / import_KV100;
--   * the answer's columns: the board reads STATUS, RUN_NO and LAB_ID of the first row; if the
--     lab's procedure answers more columns, list them in @answer too;
--   * INSERT ... EXEC cannot nest: if the lab's procedure itself uses INSERT ... EXEC, wrap it
--     another way (an output table the procedure fills) and keep the rest of this script.
-- The account in the board's connection string needs EXECUTE on the two *_once procedures.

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

-- For example, for the account of the boards' data source:
-- GRANT EXECUTE ON dbo.import_KV40_once TO haldovex;
-- GRANT EXECUTE ON dbo.import_KV100_once TO haldovex;
