/* The TAP module header: six sections in this order, directly after the read-only data. */
SECTIONS
{
  ._tap_etcinfo : { KEEP(*(._tap_etcinfo)) }
  ._tap_description : { KEEP(*(._tap_description)) }
  ._tap_author_name : { KEEP(*(._tap_author_name)) }
  ._tap_program_name : { KEEP(*(._tap_program_name)) }
  ._tap_id : { KEEP(*(._tap_id)) }
  ._tap_header : { KEEP(*(._tap_header)) }
}
INSERT AFTER .rodata;
