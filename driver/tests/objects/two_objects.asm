; Input of the linker test: a code object and a data object that point into
; each other, a call that the linker resolves, a field across the boundary
; of two data pages and zero-filled data. Offsets are in the comments.
bits 32

section .text
CodeStart:
        mov     eax, [counter]          ; 0x00: A1, address at 0x01 -> data 0x50
        call    Helper                  ; 0x05: E8, resolved to +1
        ret                             ; 0x0A
Helper:
        mov     eax, table + 8          ; 0x0B: B8, address at 0x0C -> data 0x5C
        ret                             ; 0x10

section .data
global TEST_DDB
TEST_DDB:
        dd      0                       ; DDB_Next
        dw      0x0400, 0x1234          ; SDK version, device number
        db      1, 0
        dw      0
        db      'TEST    '
        dd      0x80000000
        dd      Helper                  ; 0x18 -> code 0x0B
        times 8 dd 0
        dd      'verP', 0x50, '1vsR', '2vsR', '3vsR'
counter:
        dd      7                       ; 0x50
table:
        dd      CodeStart, Helper       ; 0x54 -> code 0, 0x58 -> code 0x0B
        times 4094 - ($ - $$) db 0
        dd      Helper                  ; 0xFFE, across the first two data pages

section .bss
        resb    100                     ; 0x1004 to 0x1068
