# -DGIF_SANITIZE=address,undefined (or thread) instruments every target.
if(GIF_SANITIZE)
  add_compile_options(-fsanitize=${GIF_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${GIF_SANITIZE})
endif()
