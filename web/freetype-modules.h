/* The FreeType modules the page's game uses: TrueType outlines (the two typefaces it ships),
   their tables, and the anti-aliased renderer. Copied over FreeType's own module list by
   scripts/web.sh before the library is built for the web. */
FT_USE_MODULE(FT_Driver_ClassRec, tt_driver_class)
FT_USE_MODULE(FT_Module_Class, sfnt_module_class)
FT_USE_MODULE(FT_Renderer_Class, ft_smooth_renderer_class)
