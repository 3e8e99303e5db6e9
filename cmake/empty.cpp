// Placeholder translation unit for a module whose sources are still to come.
