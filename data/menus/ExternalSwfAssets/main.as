// The shared asset movie that other movies import from ("ExternalSwfAssets.swf" in the external
// import table). The menus build everything they show from script, so it exports nothing yet.
