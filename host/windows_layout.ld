/* Added to the default script of the mingw-w64 linker for tunedemo.exe.

   The packed song goes last, in a section of its own, so that `tune program`
   can replace it and correct the headers without moving anything else. */
SECTIONS
{
  .song BLOCK(__section_alignment__) : { KEEP (*(.song)) }
}
INSERT AFTER .reloc;

/* Nothing runs static constructors or thread-local set-up in a program
   without a C runtime: the link fails when any are there. The constructor
   list is then its two markers alone (16 bytes). */
ASSERT(___DTOR_LIST__ - ___CTOR_LIST__ == 16,
       "tunedemo.exe: a static constructor, which nothing would run")
ASSERT(___tls_end__ == ___tls_start__, "tunedemo.exe: thread-local storage")
