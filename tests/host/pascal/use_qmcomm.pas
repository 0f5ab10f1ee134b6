{ Uses every kind of declaration of qmComm.pas as a caller would: a log
  callback, a string list with its own fields, short strings in and out.
  Compiled without linking (the library is a Windows DLL). }
program use_qmcomm;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

uses
  qmComm;

type
  TAddressList = record
    List: TQmStringList;
    Count: Integer;
  end;
  PAddressList = ^TAddressList;

procedure OnLine(Line: PAnsiChar); stdcall;
begin
  WriteLn(Line);
end;

function AppendAddress(Self: PQmStringList; Text: PAnsiChar): LongBool; stdcall;
begin
  Inc(PAddressList(Self)^.Count);
  WriteLn(Text);
  Result := True;
end;

var
  Addresses: TAddressList;
  Address, Broadcast: ShortString;
  Serial: array[0..20] of AnsiChar;
begin
  RunGameCfg('D:\Games\Race\', 'D:\Games\Race\race.exe', 'setup.txt', '', OnLine);
  Addresses.List.Append := AppendAddress;
  Addresses.Count := 0;
  if GetIPList(@Addresses.List) then
    WriteLn(Addresses.Count);
  GetIP(Address);
  GetgbIP(Broadcast, Address, False);
  WriteLn(GetStringMD5('abc'), ' ', GetFileMD5('D:\Games\Race\race.exe'));
  if GetDiskID9x('C:\Temp\', Serial) then
    WriteLn(PAnsiChar(@Serial));
  WriteLn(GetDirSize('D:\Games\Race\*.*'), MsgBox(0, 'text', nil, 0));
end.
