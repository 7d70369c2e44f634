# kiv_stamp_version(<target> DESCRIPTION <text> [VERSION <a.b.c.d>])
# Placeholder until the file-version note is in place.
function(kiv_stamp_version target)
endfunction()
