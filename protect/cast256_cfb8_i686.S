// CAST-256 (RFC 2612) in CFB mode with 8-bit feedback, for 32-bit x86
// (the i686 DLL): the byte loop of Cast256::Cfb8Encrypt and Cfb8Decrypt.
// protect/cast256.cpp keeps the portable C++ of the same loop, which the
// other builds use and the tests hold this code against.
//
// Every byte waits on the keystream byte before it, so the speed is the
// length of the chain of rounds (the first half strictly sequential, about
// 32 rounds to the keystream byte). What is done here that the compiler
// does not:
// - rol by cl is two steps, and a shift of its result waits longer still;
//   rol by an immediate is one. So I is rotated by small routines, one for
//   each amount, called through a table by Kr: each call site calls the
//   same routine for every byte of a key, the call is predicted, and the
//   rotated words do not wait on it.
// - The routines give I rotated two or three ways, so that two of the four
//   S-box indexes are a movzbl of a low byte (no wait) and two a shift by
//   24, and the two that come first are those the round combines first:
//   Id and Ib for f1, Ia and Ib for f2 and f3. No index comes from ah or
//   dh, which are slow to read.
// - A round whose changed word is next mixed by xor (the input of f2) gives
//   (Km' ^ old word) ^ f, the next round's input, one step after f.
// - Only the word a later round waits on stays in a register (esi, ebx,
//   ebp); block words, the chaining value and a copy of the key schedule
//   live in stack slots, so no pointer register is needed.
// - The rounds whose results the keystream byte does not depend on (the
//   fifth reverse quad-round's first and last, the sixth's first, third and
//   fourth) are left out.
// - Encrypting, the next chaining word (W3 << 8 | plain) ^ (A >> 24) is
//   formed as ((W3 << 8 | plain) ^ (old A >> 24)) ^ (f3 >> 24).
//
// C declarations (cdecl), in protect/cast256.cpp:
//   void Cast256Cfb8EncryptI686(const uint32_t km[48], const uint8_t kr[48],
//       uint32_t chain[4], const uint8_t* in, uint8_t* out, size_t count);
//   void Cast256Cfb8DecryptI686(...the same...);
// chain holds the words A, B, C, D of the chaining value and is advanced;
// out may be in. The stack copy of the key schedule is cleared on return.

// S1..S4: qm::cast::kSBox of protect/cast_sboxes.h (an inline variable,
// emitted by protect/cast256.cpp), by its C++ name.
#define S1 __ZN2qm4cast5kSBoxE
#define S2 __ZN2qm4cast5kSBoxE+1024
#define S3 __ZN2qm4cast5kSBoxE+2048
#define S4 __ZN2qm4cast5kSBoxE+3072

// The frame, esp-relative.
#define KM 0            // 48 masking keys
#define KR 192          // 48 rotations
#define SA 240          // block words during the rounds
#define SB 244
#define SC 248
#define SD 252
#define W0 256          // chaining value
#define W1 260
#define W2 264
#define W3 268
#define HS 272          // the next W3 before the keystream byte is in
#define INP 276         // next input byte
#define OUTP 280        // next output byte
#define ENDP 284        // end of the input
#define FRAME 288
#define SAVED 16        // ebx, esi, edi, ebp
#define ARG(n) (FRAME + SAVED + 4 + 4 * (n))(%esp)

// One round: OUT = X ^ f_kind((Km[i] op Y) <<< Kr[i]), f1 with +, f2 with
// ^, f3 with -; X is a block word's slot, OUT one of esi, ebx, ebp, and Y
// a register or slot (for f2 with premixed=1, Y already holds Km ^ word).
// feed=N (f1 only): OUT is instead Km[N] ^ (X ^ f1), the input of the f2
// round that waits on this one. final=1 (f3 only): OUT is f3 alone, and X
// is left as it was. eax, ecx, edx and edi are scratch.
.macro ROUND kind, i, y, x, out, premixed=0, feed=-1, final=0
  .if \premixed
    movl    \y, %eax
  .else
    movl    KM+4*(\i)(%esp), %eax
    .if \kind == 1
    addl    \y, %eax
    .elseif \kind == 2
    xorl    \y, %eax
    .else
    subl    \y, %eax
    .endif
  .endif
    movzbl  KR+\i(%esp), %ecx
  .if \kind == 1
    call    *Lrot16(,%ecx,4)        // eax: I, edx: I <<< 16
    movzbl  %al, %ecx               // Id
    movzbl  %dl, %edi               // Ib
    shrl    $24, %eax               // Ia
    shrl    $24, %edx               // Ic
    // ((S1[Ia] ^ S2[Ib]) - S3[Ic]) + S4[Id], as (S1 ^ S2) + (S4 - S3)
    movl    S1(,%eax,4), %eax
    xorl    S2(,%edi,4), %eax
    movl    S4(,%ecx,4), \out
    subl    S3(,%edx,4), \out
    addl    %eax, \out
    .if \feed >= 0
    movl    \x, %eax
    movl    KM+4*(\feed)(%esp), %edx
    xorl    %eax, %edx              // Km' ^ old word, before f is in
    xorl    \out, %eax
    movl    %eax, \x
    xorl    %edx, \out
    .else
    xorl    \x, \out
    movl    \out, \x
    .endif
  .else
    call    *Lrot8(,%ecx,4)         // eax: I, edx: I <<< 8, ecx: I <<< 16
    movzbl  %dl, %edi               // Ia
    movzbl  %al, %edx               // Id
    movzbl  %cl, %eax               // Ib
    shrl    $24, %ecx               // Ic
    .if \kind == 2
    // ((S1[Ia] - S2[Ib]) + S3[Ic]) ^ S4[Id], the word taken in with S4
    movl    \x, \out
    xorl    S4(,%edx,4), \out
    movl    S1(,%edi,4), %edi
    subl    S2(,%eax,4), %edi
    addl    S3(,%ecx,4), %edi
    xorl    %edi, \out
    movl    \out, \x
    .else
    // ((S1[Ia] + S2[Ib]) ^ S3[Ic]) - S4[Id]
    movl    S1(,%edi,4), \out
    addl    S2(,%eax,4), \out
    xorl    S3(,%ecx,4), \out
    subl    S4(,%edx,4), \out
      .if !\final
    xorl    \x, \out
    movl    \out, \x
      .endif
    .endif
  .endif
.endm

// The keystream rounds of one byte: the block words in SA..SD, D also in
// esi. Leaves f3 of the last live round in OUT45, the A it changes in SA.
.macro BLOCK out45
    // Forward quad-rounds: C ^= f1(D), B ^= f2(C), A ^= f3(B), D ^= f1(A).
    .irp i, 0, 4, 8, 12, 16
    ROUND   1, \i, %esi, SC(%esp), %esi, feed=(\i+1)
    ROUND   2, \i+1, %esi, SB(%esp), %esi, premixed=1
    ROUND   3, \i+2, %esi, SA(%esp), %esi
    ROUND   1, \i+3, %esi, SD(%esp), %esi
    .endr
    ROUND   1, 20, %esi, SC(%esp), %esi, feed=21
    ROUND   2, 21, %esi, SB(%esp), %ebx, premixed=1
    ROUND   3, 22, %ebx, SA(%esp), %ebp
    ROUND   1, 23, %ebp, SD(%esp), %esi
    // Reverse quad-rounds: D ^= f1(A), A ^= f3(B), B ^= f2(C), C ^= f1(D).
    // From the second on, each round waits on the one three before it and
    // takes over its register.
    ROUND   1, 27, %ebp, SD(%esp), %ebp
    ROUND   3, 26, %ebx, SA(%esp), %ebx
    ROUND   2, 25, SC(%esp), SB(%esp), %esi
    ROUND   1, 24, %ebp, SC(%esp), %ebp, feed=29
    ROUND   1, 31, %ebx, SD(%esp), %ebx
    ROUND   3, 30, %esi, SA(%esp), %esi
    ROUND   2, 29, %ebp, SB(%esp), %ebp, premixed=1
    ROUND   1, 28, %ebx, SC(%esp), %ebx, feed=33
    ROUND   1, 35, %esi, SD(%esp), %esi
    ROUND   3, 34, %ebp, SA(%esp), %ebp
    ROUND   2, 33, %ebx, SB(%esp), %ebx, premixed=1
    ROUND   1, 32, %esi, SC(%esp), %esi, feed=37
    ROUND   1, 39, %ebp, SD(%esp), %ebp
    ROUND   3, 38, %ebx, SA(%esp), %ebx
    ROUND   2, 37, %esi, SB(%esp), %esi, premixed=1
    ROUND   1, 36, %ebp, SC(%esp), %ebp, feed=41
    // Fifth: only A and B reach the keystream byte.
    ROUND   3, 42, %esi, SA(%esp), %esi
    ROUND   2, 41, %ebp, SB(%esp), %ebp, premixed=1
    // Sixth: only A.
    ROUND   3, 46, %ebp, SA(%esp), \out45, final=1
.endm

// Shifts the chaining value by one byte, NEXT (a register) coming in as the
// low byte of W3, and gives the block words their start values.
.macro ADVANCE next
    movl    W1(%esp), %eax
    movl    W0(%esp), %edx
    shldl   $8, %eax, %edx
    movl    %edx, W0(%esp)
    movl    %edx, SA(%esp)
    movl    W2(%esp), %edx
    shldl   $8, %edx, %eax
    movl    %eax, W1(%esp)
    movl    %eax, SB(%esp)
    movl    W3(%esp), %eax
    shldl   $8, %eax, %edx
    movl    %edx, W2(%esp)
    movl    %edx, SC(%esp)
    movl    \next, W3(%esp)
    movl    \next, SD(%esp)
.endm

// The rotation routines, one for each amount n (Kr, five bits), by a
// table: Lrot16 gives eax <<< n in eax and eax <<< (n + 16) in edx, for f1;
// Lrot8 gives eax <<< n in eax, eax <<< (n + 8) in edx and eax <<< (n + 16)
// in ecx, for f2 and f3.
    .text
    .irp n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    .p2align 4
Lrot16_\n:
    movl    %eax, %edx
    roll    $\n, %eax
    roll    $((\n + 16) & 31), %edx
    ret
    .endr
    .irp n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    .p2align 4
Lrot8_\n:
    movl    %eax, %edx
    roll    $((\n + 8) & 31), %edx
    movl    %eax, %ecx
    roll    $((\n + 16) & 31), %ecx
    roll    $\n, %eax
    ret
    .endr
    .section .rdata,"dr"
    .p2align 2
Lrot16:
    .irp n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    .long   Lrot16_\n
    .endr
Lrot8:
    .irp n, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    .long   Lrot8_\n
    .endr

.macro STREAM name, decrypt
    .text
    .globl  _\name
    .def    _\name; .scl 2; .type 32; .endef
    .p2align 4
_\name:
    pushl   %ebp
    pushl   %edi
    pushl   %esi
    pushl   %ebx
    subl    $FRAME, %esp
    // The key schedule.
    movl    ARG(0), %esi
    xorl    %ecx, %ecx
1:  movl    (%esi,%ecx,4), %eax
    movl    %eax, KM(%esp,%ecx,4)
    incl    %ecx
    cmpl    $48, %ecx
    jb      1b
    movl    ARG(1), %esi
    xorl    %ecx, %ecx
2:  movzbl  (%esi,%ecx), %eax
    movb    %al, KR(%esp,%ecx)
    incl    %ecx
    cmpl    $48, %ecx
    jb      2b
    // The chaining value.
    movl    ARG(2), %esi
    .irp w, 0, 1, 2, 3
    movl    4*\w(%esi), %eax
    movl    %eax, W0+4*\w(%esp)
    movl    %eax, SA+4*\w(%esp)
    .endr
    movl    ARG(3), %eax
    movl    %eax, INP(%esp)
    addl    ARG(5), %eax
    movl    %eax, ENDP(%esp)
    movl    ARG(4), %eax
    movl    %eax, OUTP(%esp)
    movl    SD(%esp), %esi
    movl    INP(%esp), %eax
    cmpl    ENDP(%esp), %eax
    je      4f
    .p2align 4
3:
    // W3 << 8 | the input byte: the next W3 when decrypting; encrypting,
    // xor the keystream byte still to come, here its old-A part.
    movl    INP(%esp), %ecx
    movzbl  (%ecx), %edx
    movl    W3(%esp), %eax
    shll    $8, %eax
    orl     %edx, %eax
  .if \decrypt
    movl    %eax, HS(%esp)
    BLOCK   %ebx
    xorl    SA(%esp), %ebx
    shrl    $24, %ebx
    movl    INP(%esp), %ecx
    xorb    (%ecx), %bl
    movl    OUTP(%esp), %edx
    movb    %bl, (%edx)
    movl    HS(%esp), %esi
  .else
    movl    %eax, HS(%esp)
    BLOCK   %esi
    movl    SA(%esp), %eax
    shrl    $24, %eax
    xorl    HS(%esp), %eax
    shrl    $24, %esi
    xorl    %eax, %esi
    movl    OUTP(%esp), %edx
    movl    %esi, %eax
    movb    %al, (%edx)
  .endif
    ADVANCE %esi
    incl    INP(%esp)
    incl    OUTP(%esp)
    movl    INP(%esp), %eax
    cmpl    ENDP(%esp), %eax
    jne     3b
4:
    movl    ARG(2), %esi
    .irp w, 0, 1, 2, 3
    movl    W0+4*\w(%esp), %eax
    movl    %eax, 4*\w(%esi)
    .endr
    // Clear the frame: key schedule, block words, chaining value.
    movl    %esp, %edi
    movl    $FRAME/4, %ecx
    xorl    %eax, %eax
    rep stosl
    addl    $FRAME, %esp
    popl    %ebx
    popl    %esi
    popl    %edi
    popl    %ebp
    ret
.endm

    STREAM  Cast256Cfb8EncryptI686, 0
    STREAM  Cast256Cfb8DecryptI686, 1
