; Inputs that the linker must refuse, one per case (nasm -DCASE_...).
%ifdef CASE_ELF64
section .text
        nop
%else
bits 32
section .text
Start:
  %ifdef CASE_PC32_TO_DATA
        call    value                   ; relative reference into the data object
  %elifdef CASE_R16
        dw      Start                   ; 16-bit absolute address
  %elifdef CASE_UNDEFINED
        call    Missing
  %endif
        ret
%ifdef CASE_UNDEFINED
extern Missing
%endif

section .data
%ifndef CASE_NO_DDB
global TEST_DDB
TEST_DDB:
        times 0x50 db 0
%endif
value:  dd      0
%endif
