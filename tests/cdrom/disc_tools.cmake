# Tests that build their discs with psx_mkdisc (through make_raw_disc) need the tool built first.
foreach(_t cdrom_disc_formats_test cdrom_disc_identity_test cdrom_disc_iso9660_test cdrom_disc_sector_test)
  add_dependencies(${_t} psx_mkdisc)
endforeach()
