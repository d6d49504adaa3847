; RHWAIT.COM: the DOS side of ringhold-bridge, run by RINGHOLD.BAT in the
; node's directory.
;
;   RHWAIT START           clears what an earlier run left (RINGHOLD.REQ,
;                          RINGHOLD.RES, RINGHOLD.WAI), then writes the
;                          request RINGHOLD.REQ, which ringhold-bridge on
;                          the Linux side is waiting for, and RINGHOLD.WAI,
;                          which keeps the request's token for WAIT.
;                          Errorlevel 0, or 1 when the files cannot be made.
;   RHWAIT WAIT [SECONDS]  looks once for the result RINGHOLD.RES of this
;                          request. Found: ends with the door's exit code as
;                          the errorlevel. Not yet: pauses half a second and
;                          ends with errorlevel 255, so that the batch can let
;                          the emulator see new files (DOSBox's RESCAN) and
;                          call it again. After SECONDS (default 900) from
;                          START without a result: errorlevel 1, the door's
;                          "aborted", and the request is taken back.
;
; The token is the BIOS tick count at START, as 8 hexadecimal digits: it is
; also the start time that the bound is counted from. A result that carries
; another token (an earlier run's, another request's) is not this run's and
; is left alone.
;
; Assemble: nasm -f bin -o RHWAIT.COM rhwait.asm

        cpu     8086
        org     100h

TICKS_PER_DAY_HIGH equ 0018h            ; 1800B0h ticks from midnight to
TICKS_PER_DAY_LOW  equ 00B0h            ; midnight
DEFAULT_SECONDS    equ 900
PAUSE_TICKS        equ 9                ; about half a second
NOT_YET            equ 255

start:
        cld
        mov     si, 81h                 ; the command tail
        call    skip_blanks
        mov     di, word_start
        call    match_word
        jnc     do_start
        mov     di, word_wait
        call    match_word
        jnc     do_wait
        mov     dx, msg_usage
        mov     al, 1
        jmp     print_and_exit

; ---------------------------------------------------------------- START
do_start:
        mov     dx, name_res
        call    delete_file
        mov     dx, name_req
        call    delete_file
        mov     dx, name_wai
        call    delete_file
        call    read_ticks              ; DX:AX
        mov     di, token
        push    ax
        mov     ax, dx
        call    put_hex_word
        pop     ax
        call    put_hex_word
        mov     dx, name_wai
        call    write_token_file
        jc      .failed
        mov     dx, name_req
        call    write_token_file
        jc      .failed_request
        mov     dx, msg_waiting
        mov     al, 0
        jmp     print_and_exit
.failed_request:
        mov     dx, name_wai
        call    delete_file
.failed:
        mov     dx, msg_cannot_write
        mov     al, 1
        jmp     print_and_exit

; ----------------------------------------------------------------- WAIT
do_wait:
        call    skip_blanks
        call    read_number             ; AX, CF when there is none
        jnc     .have_bound
        mov     ax, DEFAULT_SECONDS
.have_bound:
        mov     [bound_seconds], ax
        ; The token START wrote.
        mov     dx, name_wai
        mov     ax, 3D00h               ; open for reading
        int     21h
        jc      .no_token
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, 8
        mov     dx, token
        int     21h
        pushf
        push    ax
        mov     ah, 3Eh
        int     21h
        pop     ax
        popf
        jc      .no_token
        cmp     ax, 8
        jne     .no_token
        mov     si, token
        call    read_hex_dword          ; DX:AX, CF when not hexadecimal
        jc      .no_token
        mov     [start_low], ax
        mov     [start_high], dx

        ; The result, when it is there.
        mov     dx, name_res
        mov     ax, 3D00h
        int     21h
        jc      .not_there
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, result_room
        mov     dx, result
        int     21h
        jnc     .read_done
        xor     ax, ax
.read_done:
        mov     [result_length], ax
        mov     ah, 3Eh
        int     21h
        call    take_result             ; AL = code, CF when not ours
        jc      .not_there
        push    ax
        mov     dx, name_res
        call    delete_file
        mov     dx, name_wai
        call    delete_file
        call    show_result_line
        pop     ax
        cmp     al, NOT_YET             ; never a door's code: aborted
        jne     .exit_with_code
        mov     al, 1
.exit_with_code:
        mov     ah, 4Ch
        int     21h

.not_there:
        call    elapsed_ticks           ; DX:AX since START
        mov     [elapsed_low], ax
        mov     [elapsed_high], dx
        call    bound_ticks             ; DX:AX
        cmp     [elapsed_high], dx
        ja      .too_long
        jb      .pause
        cmp     [elapsed_low], ax
        jae     .too_long
.pause:
        call    read_ticks
        mov     [pause_from], ax
.pause_loop:
        sti
        hlt                             ; until the next timer tick
        call    read_ticks
        sub     ax, [pause_from]
        cmp     ax, PAUSE_TICKS
        jb      .pause_loop
        mov     ax, 4C00h + NOT_YET
        int     21h

.too_long:
        ; Taken back, so that a bridge that comes late runs no door for a
        ; caller the host has moved on from.
        mov     dx, name_req
        call    delete_file
        mov     dx, name_wai
        call    delete_file
        mov     dx, msg_no_answer
        call    print
        mov     ax, [bound_seconds]
        call    print_decimal
        mov     dx, msg_no_answer_end
        mov     al, 1
        jmp     print_and_exit

.no_token:
        mov     dx, msg_no_token
        mov     al, 1
        jmp     print_and_exit

; ----------------------------------------------------------- routines

; Prints the $-text at DX and ends with errorlevel AL.
print_and_exit:
        push    ax
        call    print
        pop     ax
        mov     ah, 4Ch
        int     21h

print:
        mov     ah, 09h
        int     21h
        ret

; SI at the command tail: moves past blanks and tabs.
skip_blanks:
        lodsb
        cmp     al, ' '
        je      skip_blanks
        cmp     al, 9
        je      skip_blanks
        dec     si
        ret

; Compares the word at SI (letters in any case) with the upper-case,
; zero-ended word at DI. Match: CF clear, SI after it. Otherwise CF set, SI
; unchanged.
match_word:
        push    si
.next:
        mov     ah, [di]
        or      ah, ah
        jz      .end_of_word
        lodsb
        call    upper_case
        cmp     al, ah
        jne     .no
        inc     di
        jmp     .next
.end_of_word:
        mov     al, [si]                ; the word must end here
        cmp     al, ' '
        je      .yes
        cmp     al, 9
        je      .yes
        cmp     al, 13
        je      .yes
.no:
        pop     si
        stc
        ret
.yes:
        add     sp, 2
        clc
        ret

upper_case:
        cmp     al, 'a'
        jb      .done
        cmp     al, 'z'
        ja      .done
        sub     al, 'a' - 'A'
.done:
        ret

; A decimal number at SI into AX (at most 65535). CF when there is none.
read_number:
        xor     bx, bx
        xor     cx, cx                  ; digits seen
.digit:
        mov     al, [si]
        sub     al, '0'
        jb      .end
        cmp     al, 9
        ja      .end
        inc     si
        inc     cx
        xor     ah, ah
        push    ax
        mov     ax, bx
        mov     dx, 10
        mul     dx
        pop     dx
        jc      .too_big
        add     ax, dx
        jc      .too_big
        mov     bx, ax
        jmp     .digit
.too_big:
        mov     bx, 0FFFFh
        jmp     .digit
.end:
        mov     ax, bx
        or      cx, cx
        jnz     .found
        stc
        ret
.found:
        clc
        ret

; The BIOS tick count into DX:AX, read from the BIOS data area so that the
; midnight flag stays for DOS's own clock.
read_ticks:
        push    ds
        mov     ax, 40h
        mov     ds, ax
        cli
        mov     ax, [6Ch]
        mov     dx, [6Eh]
        sti
        pop     ds
        ret

; Ticks since START, across one midnight.
elapsed_ticks:
        call    read_ticks
        sub     ax, [start_low]
        sbb     dx, [start_high]
        jnc     .done
        add     ax, TICKS_PER_DAY_LOW
        adc     dx, TICKS_PER_DAY_HIGH
.done:
        ret

; The bound in ticks: seconds * 18.2, as seconds * 18 + seconds / 5.
bound_ticks:
        mov     ax, [bound_seconds]
        mov     bx, 18
        mul     bx                      ; DX:AX
        push    dx
        push    ax
        mov     ax, [bound_seconds]
        xor     dx, dx
        mov     bx, 5
        div     bx
        mov     bx, ax
        pop     ax
        pop     dx
        add     ax, bx
        adc     dx, 0
        ret

; AX as four hexadecimal digits at DI.
put_hex_word:
        mov     cx, 4
.digit:
        push    cx
        mov     cl, 4
        rol     ax, cl
        pop     cx
        push    ax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .store
        add     al, 'A' - '9' - 1
.store:
        stosb
        pop     ax
        loop    .digit
        ret

; Eight hexadecimal digits at SI into DX:AX. CF when one is not.
read_hex_dword:
        xor     dx, dx
        xor     bx, bx
        mov     cx, 8
.digit:
        lodsb
        call    upper_case
        sub     al, '0'
        jb      .bad
        cmp     al, 9
        jbe     .add
        sub     al, 'A' - '0' - 10
        cmp     al, 10
        jb      .bad
        cmp     al, 15
        ja      .bad
.add:
        push    cx
        mov     cl, 4
.shift:
        shl     bx, 1
        rcl     dx, 1
        dec     cl
        jnz     .shift
        pop     cx
        xor     ah, ah
        or      bx, ax
        loop    .digit
        mov     ax, bx
        clc
        ret
.bad:
        stc
        ret

; Creates the file named at DX and writes the token and CR LF into it.
; CF on failure.
write_token_file:
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      .done
        mov     bx, ax
        mov     ah, 40h
        mov     cx, 10
        mov     dx, token
        int     21h
        jc      .close_failed
        cmp     ax, 10
        jne     .close_failed
        mov     ah, 3Eh
        int     21h
        ret                             ; CF from the close
.close_failed:
        mov     ah, 3Eh
        int     21h
        stc
.done:
        ret

delete_file:
        mov     ah, 41h
        int     21h                     ; a file that is not there is fine
        ret

; The result read into `result`: ours when it starts with the token and a
; blank. Then AL = its code (a number of 1 to 3 digits, at most 255), CF
; clear; otherwise CF set.
take_result:
        cmp     word [result_length], 10
        jb      .not_ours
        mov     si, result
        mov     di, token
        mov     cx, 8
        repe    cmpsb
        jne     .not_ours
        lodsb
        cmp     al, ' '
        jne     .not_ours
        xor     bx, bx
        mov     cx, 3
.digit:
        mov     al, [si]
        sub     al, '0'
        jb      .end
        cmp     al, 9
        ja      .end
        inc     si
        xor     ah, ah
        push    ax
        mov     ax, bx
        mov     dx, 10
        mul     dx
        pop     dx
        add     ax, dx
        mov     bx, ax
        loop    .digit
.end:
        cmp     si, result + 9          ; at least one digit
        je      .not_ours
        cmp     bx, 255
        ja      .not_ours
        mov     ax, bx
        clc
        ret
.not_ours:
        stc
        ret

; Shows the result's second line (what happened) after "Ringhold: ".
show_result_line:
        mov     si, result
        mov     cx, [result_length]
.find_line:
        jcxz    .done
        lodsb
        dec     cx
        cmp     al, 10
        jne     .find_line
        mov     dx, msg_result
        call    print
        mov     dx, si                  ; the line runs to CR, LF or the end
        xor     bx, bx
.measure:
        cmp     bx, cx
        je      .write
        mov     al, [si + bx]
        cmp     al, 13
        je      .write
        cmp     al, 10
        je      .write
        cmp     al, ' '
        jae     .keep
        mov     byte [si + bx], '?'     ; no control byte reaches the screen
.keep:
        inc     bx
        jmp     .measure
.write:
        mov     cx, bx
        mov     bx, 1                   ; standard output
        mov     ah, 40h
        int     21h
        mov     dx, msg_line_end
        call    print
.done:
        ret

; AX in decimal.
print_decimal:
        mov     bx, 10
        xor     cx, cx
.divide:
        xor     dx, dx
        div     bx
        push    dx
        inc     cx
        or      ax, ax
        jnz     .divide
.put:
        pop     dx
        add     dl, '0'
        mov     ah, 02h
        int     21h
        loop    .put
        ret

; ---------------------------------------------------------------- data

word_start      db  'START', 0
word_wait       db  'WAIT', 0
name_req        db  'RINGHOLD.REQ', 0
name_res        db  'RINGHOLD.RES', 0
name_wai        db  'RINGHOLD.WAI', 0
msg_usage       db  'Usage: RHWAIT START, then RHWAIT WAIT [seconds] until the '
                db  'errorlevel is not 255 (see RINGHOLD.BAT).', 13, 10, '$'
msg_waiting     db  'Ringhold: waiting for ringhold-bridge to run the door...'
                db  13, 10, '$'
msg_cannot_write db 'Ringhold: RINGHOLD.REQ cannot be written in this directory; '
                db  'aborting.', 13, 10, '$'
msg_no_token    db  'Ringhold: RINGHOLD.WAI is missing or damaged (run RHWAIT '
                db  'START first); aborting.', 13, 10, '$'
msg_no_answer   db  'Ringhold: no answer from ringhold-bridge within $'
msg_no_answer_end db ' seconds; aborting.', 13, 10, '$'
msg_result      db  'Ringhold: $'
msg_line_end    db  13, 10, '$'

token           db  '00000000', 13, 10
bound_seconds   dw  0
start_low       dw  0
start_high      dw  0
elapsed_low     dw  0
elapsed_high    dw  0
pause_from      dw  0
result_length   dw  0
result_room     equ 200
result          times result_room db 0
