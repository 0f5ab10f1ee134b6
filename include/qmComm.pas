{ qmComm.dll for Delphi and Free Pascal callers: the game-configuration
  script runner and the shared services of the game-management suite.

  32-bit Windows; every export is stdcall and takes ANSI text in the system
  code page (log lines are GBK, code page 936). The same declarations as
  qmComm.h, in Pascal's own forms:
  - one-byte boolean results are ByteBool (only their low byte is defined),
    the 32-bit ones LongBool;
  - short strings (a length byte, then the text, no terminating zero) are
    ShortString, passed by reference: const for input, var for the 256-byte
    results of GetIP and GetgbIP;
  - text buffers are PAnsiChar: pass a buffer of at least the size given
    with each function. }
unit qmComm;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

const
  QmCommDll = 'qmComm.dll';

type
  { Receives each progress line of a script run; the text is valid only
    during the call. }
  TQmLogCallback = procedure(Line: PAnsiChar); stdcall;

  { Receives each folder that DelDirectory is about to empty, ending with a
    backslash. }
  TQmFolderCallback = procedure(Path: PAnsiChar); stdcall;

  { The string list that GetIPList fills: Append adds one text and returns
    True on success. A caller may keep its own fields after Append and
    reach them through Self. }
  PQmStringList = ^TQmStringList;
  TQmAppendProc = function(Self: PQmStringList; Text: PAnsiChar): LongBool; stdcall;
  TQmStringList = record
    Append: TQmAppendProc;
  end;

{ Runs a game-configuration script. GameDir is given with a trailing
  backslash (its last character is dropped); any text may be nil. One run
  at a time per process. }
procedure RunGameCfg(GameDir, GameExe, ScriptFile, VirtualCdCmd: PAnsiChar; Log: TQmLogCallback);
  stdcall; external QmCommDll name 'RunGameCfg';

{ True when the file begins with the container kind mark. }
function IsCryptScript(Path: PAnsiChar): ByteBool; stdcall; external QmCommDll name 'IsCryptScript';

{ Enciphers Text under the pass phrase Key into Dest as Base64 text: Dest
  holds 4 * ((Length(Text) + 2) div 3) + 1 bytes. nil counts as empty. }
function EncryptBuf(Key, Text, Dest: PAnsiChar): ByteBool; stdcall; external QmCommDll name 'EncryptBuf';

{ Deciphers the text of EncryptBuf into Dest: Dest holds
  3 * (Length(Text) div 4) + 1 bytes. }
function DecryptBuf(Key, Text, Dest: PAnsiChar): ByteBool; stdcall; external QmCommDll name 'DecryptBuf';

{ MD5 digest of a file's content, or of a short string's bytes, as 32
  lower-case hex digits. The text belongs to the library and stays valid
  until the same thread asks for another digest; it is empty when the
  process has no thread-local slot or memory left for it. For a file of
  32 MiB or more a helper thread of the library faults the pages in ahead
  of the hashing (see GetDirSize). }
function GetFileMD5(const Path: ShortString): PAnsiChar; stdcall; external QmCommDll name 'GetFileMD5';
function GetStringMD5(const Text: ShortString): PAnsiChar; stdcall; external QmCommDll name 'GetStringMD5';

{ Deletes a folder with everything below it; Callback may be nil. Drive and
  share roots are refused. }
procedure DelDirectory(Path: PAnsiChar; Callback: TQmFolderCallback); stdcall;
  external QmCommDll name 'DelDirectory';

{ Bytes held by what the pattern finds (e.g. 'D:\Games\Race\*.*') and by
  everything below its plain folders. Past its first eight folders a tree
  is searched by the calling thread and up to three helper threads of the
  library; each holds a reference to the library until it has left, so
  after FreeLibrary it may stay loaded for a moment. }
function GetDirSize(Pattern: PAnsiChar): Int64; stdcall; external QmCommDll name 'GetDirSize';

{ Starts ProgramName with Arguments and waits for its end; False when it
  could not start. }
function RunAndWait(ProgramName, Arguments: PAnsiChar): LongBool; stdcall; external QmCommDll name 'RunAndWait';

{ Asks Windows to log off, shut down or restart (the flags of
  ExitWindowsEx). }
function WinExit(Flags: LongWord): LongBool; stdcall; external QmCommDll name 'WinExit';

{ The suite's fixed port number at index 0 to 6, or 0. }
function GetPort(Index: Integer): Integer; stdcall; external QmCommDll name 'GetPort';

{ Appends this computer's IPv4 addresses through List^.Append. }
function GetIPList(List: PQmStringList): ByteBool; stdcall; external QmCommDll name 'GetIPList';

{ The address that stands for this computer, '' when there is none. }
procedure GetIP(var Address: ShortString); stdcall; external QmCommDll name 'GetIP';

{ The broadcast form of Address: '192.168.1.23' gives '192.168.1.255', or
  '192.168.255.255' when TwoOctets is True. Broadcast may be Address
  itself. }
procedure GetgbIP(var Broadcast: ShortString; const Address: ShortString; TwoOctets: ByteBool); stdcall;
  external QmCommDll name 'GetgbIP';

{ The serial number of the first physical drive (Windows NT family) into
  Dest (21 bytes). }
function GetDiskID2K(Dest: PAnsiChar): ByteBool; stdcall; external QmCommDll name 'GetDiskID2K';

{ The serial number of the first IDE device (Windows 9x) into Dest (21
  bytes); Folder, ending in a backslash, receives the driver for the call. }
function GetDiskID9x(const Folder: ShortString; Dest: PAnsiChar): ByteBool; stdcall;
  external QmCommDll name 'GetDiskID9x';

{ The first adapter's hardware address, '00-0C-29-AB-0F-01', into Dest
  (24 bytes). }
function GetMacAddress(Dest: PAnsiChar): ByteBool; stdcall; external QmCommDll name 'GetMacAddress';

{ The platform's message box with the library's own icons; Owner is a
  window handle or 0. Returns the button's identifier, or 0. }
function MsgBox(Owner: THandle; Text, Caption: PAnsiChar; Style: LongWord): Integer; stdcall;
  external QmCommDll name 'MsgBox';

{ The shell's folder browser; Root is UTF-16; Path is a 260-byte buffer
  that holds the initial folder and receives the chosen one. }
function SelectDirectory(Owner: THandle; Title: PAnsiChar; Root: PWideChar; Path: PAnsiChar): ByteBool; stdcall;
  external QmCommDll name 'SelectDirectory';

implementation

end.
