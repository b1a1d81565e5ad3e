broken = {
ok = fine
  indented junk
### group
multi =
    first
      second
