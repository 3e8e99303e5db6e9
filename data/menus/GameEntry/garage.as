// Garage: the rider and the bikes in the garage scene, with the lists on a panel at the left. The
// screen opens the garage state ("changeGameState" GARAGE) and takes keys once the game reports
// it ready (execute.sendGarageReady). The first list holds the rider's slots and, last, the bikes;
// a slot lists its items with their status, price and new mark. The focused item is shown on the
// rider ("setPreviewRiderGear") with the camera on its slot; Enter buys an affordable item and
// equips it, or equips an owned one. The bikes list their part categories, slots and parts alike;
// a bike picked in the scene is focused (execute.SetSelectedBikeFromEngine). Back leaves each
// level with the previews put back; from the first list it saves ("saveGarage") and returns to
// the menus.

var garageScreen = {name: "Garage"};
garageScreen.clip = MenuManager.createEmptyMovieClip("garage", MenuManager.nextScreenDepth());
garageScreen.side = ui.panel(garageScreen.clip, "side", 1, 40, 30, 560, 660, 80);
garageScreen.heading = ui.label(garageScreen.side, "heading", 1, 24, 16, 512, 40, "$title", ui.colours.text, "left");
garageScreen.money = ui.label(garageScreen.side, "money", 2, 24, 70, 512, 28, "$ui", ui.colours.accent, "right");
garageScreen.list = ui.list(garageScreen.side, "list", 3, 16, 116, 528, 52, 9);
// The panel's list is narrower than the menus' full-width lists: the names take 300 pixels and the
// statuses and prices the 160 right of them, so that neither runs into the other.
// Each row's two fields are made again at their depths with those widths.
for (var gr = 0; gr < garageScreen.list.rows; gr++) {
    var rowY = gr * garageScreen.list.rowHeight + Math.round((garageScreen.list.rowHeight - 45) / 2) + 8;
    garageScreen.list.names[gr] = ui.label(garageScreen.list, "name" + gr, 10 + gr * 2, 24, rowY, 300, 28, "$ui",
                                           ui.colours.text, "left");
    garageScreen.list.details[gr] = ui.label(garageScreen.list, "detail" + gr, 11 + gr * 2, 334, rowY, 160, 28, "$ui",
                                             ui.colours.dim, "right");
}
garageScreen.hint = ui.label(garageScreen.side, "hint", 4, 24, 600, 512, 28, "$ui", ui.colours.dim, "left");
garageScreen.level = "wait";
garageScreen.slot = 0;
garageScreen.bike = undefined;
garageScreen.category = 0;
garageScreen.partSlot = 0;
garageScreen.focusOf = {};
garageScreen.titles = {rider: "MENU_GARAGE_RIDER", items: "MENU_GARAGE_ITEMS", bikes: "MENU_GARAGE_BIKES",
                       categories: "MENU_GARAGE_CATEGORIES", partslots: "MENU_GARAGE_PARTSLOTS",
                       parts: "MENU_GARAGE_PARTS"};

// The right-hand text of an item: equipped, owned, its price, or locked; new items are marked.
garageScreen.itemDetail = function (entry) {
    var text;
    if (entry.status == 3) text = ui.tr(entry.active ? "MENU_GARAGE_EQUIPPED" : "MENU_GARAGE_OWNED");
    else if (entry.status == 0) text = ui.tr("MENU_LOCKED");
    else text = entry.price;
    if (entry.isNew) text = ui.tr("MENU_GARAGE_NEW") + "  " + text;
    return text;
};

garageScreen.show = function (level, items, focus) {
    this.focusOf[this.level] = this.list.focus;
    this.level = level;
    this.money.show("$" + getMoneyString());
    this.heading.show(ui.tr(this.titles[level]));
    this.hint.show(ui.tr(level == "items" || level == "parts" ? "MENU_GARAGE_BUY_HINT" : "MENU_GARAGE_HINT"));
    this.list.setItems(items, focus == undefined ? 0 : focus);
};

garageScreen.showRider = function (focus) {
    setGarageType(0);
    var items = [];
    var slots = getRiderGearSlots();
    for (var i = 0; i < slots.length; i++)
        items.push({text: slots[i].name, detail: slots[i].isNew ? ui.tr("MENU_GARAGE_NEW") : "", slot: slots[i]});
    items.push({text: ui.tr("MENU_GARAGE_BIKES"), detail: "", bikes: true});
    this.show("rider", items, focus);
};

garageScreen.showItems = function (focus) {
    var result = getRiderGearsForSlot(this.slot);
    var items = [];
    for (var i = 0; i < result.list.length; i++)
        items.push({text: result.list[i].name, detail: this.itemDetail(result.list[i]), locked: result.list[i].status == 0,
                    entry: result.list[i]});
    if (focus == undefined) {
        focus = 0;
        for (var a = 0; a < items.length; a++)
            if (items[a].entry.active) focus = a;
    }
    this.show("items", items, focus);
};

garageScreen.showBikes = function (focus) {
    setGarageType(1);
    var bikes = getBikesForGarage();
    var items = [];
    for (var i = 0; i < bikes.length; i++)
        items.push({text: bikes[i].name, detail: bikes[i].status == 0 ? ui.tr("MENU_LOCKED") : "",
                    locked: bikes[i].status == 0, bike: bikes[i]});
    this.show("bikes", items, focus);
};

garageScreen.showCategories = function (focus) {
    var categories = getBikePartCategoriesForBike(this.bike.id);
    var items = [];
    for (var i = 0; i < categories.length; i++)
        items.push({text: categories[i].name, detail: categories[i].isNew ? ui.tr("MENU_GARAGE_NEW") : "",
                    category: categories[i]});
    this.show("categories", items, focus);
};

garageScreen.showPartSlots = function (focus) {
    var slots = getBikePartSlotsForBikeCategory(this.bike.id, this.category);
    var items = [];
    for (var i = 0; i < slots.length; i++)
        items.push({text: slots[i].name, detail: slots[i].isNew ? ui.tr("MENU_GARAGE_NEW") : "", slot: slots[i]});
    this.show("partslots", items, focus);
};

garageScreen.showParts = function (focus) {
    var result = getBikePartInfosForSlot(this.bike.id, this.partSlot);
    var items = [];
    for (var i = 0; i < result.list.length; i++)
        items.push({text: result.list[i].name, detail: this.itemDetail(result.list[i]), locked: result.list[i].status == 0,
                    entry: result.list[i]});
    if (focus == undefined) {
        focus = 0;
        for (var a = 0; a < items.length; a++)
            if (items[a].entry.active) focus = a;
    }
    this.show("parts", items, focus);
};

garageScreen.list.onFocus = function (item, index) {
    var screen = garageScreen;
    if (screen.level == "rider" && item.slot != undefined) setGarageCameraTargetToRiderGear(item.slot.id);
    else if (screen.level == "items") {
        setPreviewRiderGear(screen.slot, item.entry.id);
        setGarageCameraTargetToRiderGear(screen.slot);
    } else if (screen.level == "bikes") garageSetSelectedBike(index);
    else if (screen.level == "partslots") setGarageCameraTargetToBikePart(item.slot.id);
    else if (screen.level == "parts") {
        setPreviewBikePart(screen.partSlot, item.entry.id);
        setGarageCameraTargetToBikePart(screen.partSlot);
    }
};

garageScreen.choose = function () {
    var item = this.list.items[this.list.focus];
    if (item == undefined) return;
    if (this.level == "rider") {
        if (item.bikes) this.showBikes(0);
        else {
            this.slot = item.slot.id;
            this.showItems();
        }
    } else if (this.level == "items") {
        var gear = item.entry;
        if (gear.status == 2) buyRiderGear(gear.id, this.slot);
        if (gear.status == 2 || gear.status == 3) {
            equipRiderGear(this.slot, gear.id);
            this.showItems(this.list.focus);
        }
    } else if (this.level == "bikes") {
        if (item.locked) return;
        this.bike = item.bike;
        this.showCategories(0);
    } else if (this.level == "categories") {
        this.category = item.category.id;
        this.showPartSlots(0);
    } else if (this.level == "partslots") {
        this.partSlot = item.slot.id;
        this.showParts();
    } else if (this.level == "parts") {
        var part = item.entry;
        if (part.status == 2) buyBikePart(this.bike.id, this.partSlot, part.id);
        if (part.status == 2 || part.status == 3) {
            equipBikePart(this.bike.id, this.partSlot, part.id);
            this.showParts(this.list.focus);
        }
    }
};

garageScreen.back = function () {
    if (this.level == "items") {
        revertGarageRiderGear();
        this.showRider(this.focusOf.rider);
    } else if (this.level == "bikes") this.showRider(this.focusOf.rider);
    else if (this.level == "categories") this.showBikes(this.focusOf.bikes);
    else if (this.level == "partslots") this.showCategories(this.focusOf.categories);
    else if (this.level == "parts") {
        restoreBikePart(0, this.partSlot);
        this.showPartSlots(this.focusOf.partslots);
    } else {
        revertGarageRiderGear();
        saveGarage();
        this.level = "wait";
        MenuManager.changeGameState("GAME_STATE_MENUS");
        MenuManager.goBack();
    }
};

garageScreen.enter = function () {
    this.level = "wait";
    this.focusOf = {};
    this.heading.show(ui.tr("MENU_GARAGE_TITLE"));
    this.money.show("$" + getMoneyString());
    this.hint.show(ui.tr("MENU_GENERAL_LOADING"));
    this.list.setItems([], 0);
    MenuManager.changeGameState("GAME_STATE_GARAGE");
};

garageScreen.leave = function () {};

garageScreen.onAction = function (action) {
    if (this.level == "wait") return;
    if (action == "accept") this.choose();
    else if (action == "back") this.back();
    else if (action == "up" || action == "down") this.list.onAction(action);
};

MenuManager.execute.sendGarageReady = function (ready) {
    if (ready && MenuManager.current == garageScreen && garageScreen.level == "wait") garageScreen.showRider(0);
};

MenuManager.execute.SetSelectedBikeFromEngine = function (index) {
    if (MenuManager.current == garageScreen && garageScreen.level == "bikes") garageScreen.list.focusAt(index);
};

MenuManager.addScreen(garageScreen);
