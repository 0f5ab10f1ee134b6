; Ferolt.vxd: the Device Descriptor Block and the control procedure of the
; dynamically loadable Windows 9x driver that reads the identify data of the
; IDE devices for GetDiskID9x.
;
; VMM services used: none. The driver reaches the IDE controllers through
; the I/O ports directly and writes the report straight into the caller's
; output buffer, so it makes no VxDCall/VMMCall (no INT 20h dynalink) and
; imports nothing.
;
; The control procedure is called by the VMM with
;   EAX = system control message
;   EBX = VM handle (for W32_DEVICEIOCONTROL: the DDB)
;   ECX = control code, EDX = device handle, ESI = DIOCParameters
;         (W32_DEVICEIOCONTROL only)
; and returns with the carry flag clear for success. For
; W32_DEVICEIOCONTROL EAX is the result too: 0 success, else an error code.
; It keeps EBX, ECX, EDX, ESI, EDI and EBP.

bits 32

SYS_DYNAMIC_DEVICE_INIT equ 0x1B
SYS_DYNAMIC_DEVICE_EXIT equ 0x1C
W32_DEVICEIOCONTROL     equ 0x23

DDK_VERSION             equ 0x0400      ; Windows 95 DDK: loads on 95 and 98
UNDEFINED_DEVICE_ID     equ 0
UNDEFINED_INIT_ORDER    equ 0x80000000

extern FeroltDeviceIoControl            ; identify.c, cdecl

section .data

; VxD_Desc_Block, exported as ordinal 1 under the name FEROLT_DDB.
global FEROLT_DDB
FEROLT_DDB:
        dd 0                            ; DDB_Next (the VMM's)
        dw DDK_VERSION                  ; DDB_SDK_Version
        dw UNDEFINED_DEVICE_ID          ; DDB_Req_Device_Number
        db 1, 0                         ; DDB_Dev_Major/Minor_Version
        dw 0                            ; DDB_Flags
        db 'FEROLT  '                   ; DDB_Name, 8 bytes, blank padded
        dd UNDEFINED_INIT_ORDER         ; DDB_Init_Order
        dd FeroltControl                ; DDB_Control_Proc
        dd 0                            ; DDB_V86_API_Proc
        dd 0                            ; DDB_PM_API_Proc
        dd 0                            ; DDB_V86_API_CSIP
        dd 0                            ; DDB_PM_API_CSIP
        dd 0                            ; DDB_Reference_Data
        dd 0                            ; DDB_Service_Table_Ptr
        dd 0                            ; DDB_Service_Table_Size
        dd 0                            ; DDB_Win32_Service_Table
        dd 'verP'                       ; DDB_Prev: MASM's dd 'Prev'
        dd kDdbSize                     ; DDB_Size
        dd '1vsR', '2vsR', '3vsR'       ; DDB_Reserved1..3: MASM's 'Rsv1'..
kDdbSize equ $ - FEROLT_DDB             ; 0x50

section .text

FeroltControl:
        cmp     eax, W32_DEVICEIOCONTROL
        je      .device_io_control
        cmp     eax, SYS_DYNAMIC_DEVICE_INIT
        je      .success
        cmp     eax, SYS_DYNAMIC_DEVICE_EXIT
        je      .success
        clc                             ; any other message: nothing to do
        ret
.success:
        xor     eax, eax                ; EAX 0, carry clear
        ret
.device_io_control:
        push    ecx
        push    edx
        cld
        push    esi
        call    FeroltDeviceIoControl
        add     esp, 4
        pop     edx
        pop     ecx
        cmp     eax, 1                  ; carry set when EAX is 0 ...
        cmc                             ; ... so set it when EAX is not 0
        ret
