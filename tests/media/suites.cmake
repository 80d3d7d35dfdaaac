# Suites of Source/media. The mixer mixes on SDL's audio thread and the video
# decodes on SMPEG's threads: these suites carry the label "threads".
find_library(VORBISENC_LIB vorbisenc REQUIRED)
find_library(VORBIS_LIB vorbis REQUIRED)
find_library(OGG_LIB ogg REQUIRED)
set(MEDIA_FIXTURE_LIBS ${SDL_MIXER_LIB} ${VORBISENC_LIB} ${VORBIS_LIB} ${OGG_LIB})
kandorix_suite(media test_01_Sound THREADS LIBS ${MEDIA_FIXTURE_LIBS})
kandorix_suite(media test_02_SoundResources THREADS LIBS ${MEDIA_FIXTURE_LIBS})
kandorix_suite(media test_03_Video THREADS LIBS kandorix_sdl_hooks ${SDL_MIXER_LIB})
kandorix_suite(media test_04_MPEGCheck THREADS LIBS ${SDL_MIXER_LIB})
